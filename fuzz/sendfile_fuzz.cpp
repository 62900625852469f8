// LINTELSENDFILE into a socket pair. The input: a flag byte (bit 0: the
// file is missing; bit 1: the path is written with a backslash), then the
// file. The caller must receive the file's lines by the art line rule: a
// line ends at LF, a CR that ends it goes, its bytes up to a NUL are sent
// with CR LF, and the first byte 26 ends the display; the local copy the
// same; the result 1 only for a missing file, which sends nothing.
#include <sys/stat.h>

#include "door/lintel.h"
#include "door/lintel_text.h"
#include "door/session.h"
#include "fuzz/fuzz_common.h"
#include "platform/platform.h"

namespace {

std::string ReferenceDisplay(const std::string& file)
{
    std::string sent;
    size_t at = 0;
    while (at < file.size()) {
        size_t end = file.find('\n', at);
        if (end == std::string::npos) end = file.size();
        std::string line = file.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t marker = line.find('\x1a');
        sent += UpToNul(line.substr(0, marker)) + "\r\n";
        if (marker != std::string::npos) break;
    }
    return sent;
}

int localCopy = -1;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    EnterScratchDirectory();
    QuietStandardInput();
    mkdir("art", 0755);
    localCopy = CaptureStandardOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 16384) return 0;
    const bool missing = data[0] & 1;
    std::string path = data[0] & 2 ? "art\\pentad.ans" : "art/pentad.ans";
    std::string file = InputBytes(data + 1, size - 1);
    remove("art/pentad.ans");
    if (!missing) {
        FILE* out = fopen("art/pentad.ans", "wb");
        if (out == nullptr) abort();
        fwrite(file.data(), 1, file.size(), out);
        fclose(out);
    }

    ReadingCaller caller;
    StartReadingCaller(caller);
    doorSession.socket = caller.pair.door;
    StartSession();
    intptr_t result = LINTELSENDFILE(BorrowLintelText(path));
    FlushOutput();  // what the next wait for a key sends
    std::string received = FinishReadingCaller(caller);

    std::string expected = missing ? std::string() : ReferenceDisplay(file);
    FUZZ_CHECK(result == (missing ? 1 : 0));
    FUZZ_CHECK(received == expected);
    FUZZ_CHECK(Drain(localCopy) == expected);
    return 0;
}
