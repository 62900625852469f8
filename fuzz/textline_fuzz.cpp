// Text-file lines (dropfiles, scores.dat): the input is a whole file. The
// lines ReadTextLine gives must be the file's lines by the line rule, NUL
// bytes and lone CRs kept, and every read past the end the empty line.
#include "door/textfile.h"
#include "fuzz/fuzz_common.h"

namespace {

FILE* file = nullptr;  // one temporary file, rewritten for every input

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    EnterScratchDirectory();
    file = fopen("lines.txt", "w+b");
    if (file == nullptr) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string bytes = InputBytes(data, size);
    if (ftruncate(fileno(file), 0) != 0) abort();
    rewind(file);
    fwrite(bytes.data(), 1, bytes.size(), file);
    fflush(file);
    rewind(file);

    std::vector<std::string> expected = ReferenceLines(bytes);
    for (const std::string& line : expected) FUZZ_CHECK(ReadTextLine(file) == line);
    for (int past = 0; past < 3; ++past) FUZZ_CHECK(ReadTextLine(file).empty());
    return 0;
}
