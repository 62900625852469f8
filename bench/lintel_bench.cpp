// A driver that calls the door library directly, for the figures the game
// alone cannot isolate. The session comes from a dropfile, as in the door.
//
//   lintel_bench markup DROPFILE colour|plain BYTES ROUNDS
//       LINTELPRINT of a text of BYTES bytes, ROUNDS times, each on a fresh
//       copy (the library writes the expanded text back into the caller's
//       bytes); prints the CPU seconds of each call, one a line, on
//       standard error (standard output is the door's local copy).
//   lintel_bench sendfile DROPFILE PATH
//       LINTELSENDFILE of PATH, then LINTELEXIT.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>

#include "door/lintel.h"
#include "door/lintel_text.h"

namespace {

// Colour words between short runs of text, as a sysop's coloured name or
// message would have them; the plain text has as many bytes and no word.
std::string SampleText(const std::string& kind, size_t bytes)
{
    const std::string unit = kind == "colour"
        ? "`bright red`Ab`white`cd `bright cyan`ef`green`gh "
        : "Lorem ipsum dolor sit amet, consectetur adipisc ";
    std::string text;
    text.reserve(bytes + unit.size());
    while (text.size() < bytes) text += unit;
    text.resize(bytes);
    return text;
}

double CpuSeconds()
{
    struct timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

int Markup(const std::string& kind, size_t bytes, int rounds)
{
    const std::string sample = SampleText(kind, bytes);
    for (int round = 0; round < rounds; ++round) {
        std::string text = sample;
        double start = CpuSeconds();
        LINTELPRINT(BorrowLintelText(text));
        double used = CpuSeconds() - start;
        fprintf(stderr, "%.9f\n", used);
    }
    return 0;
}

int SendFile(std::string path)
{
    LINTELSENDFILE(BorrowLintelText(path));
    LINTELEXIT();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: lintel_bench markup|sendfile DROPFILE ...\n");
        return 2;
    }
    std::string mode = argv[1];
    std::string dropfile = argv[2];
    LINTELINIT(BorrowLintelText(dropfile));
    if (mode == "markup" && argc >= 6)
        return Markup(argv[3], static_cast<size_t>(atol(argv[4])), atoi(argv[5]));
    if (mode == "sendfile" && argc >= 4) return SendFile(argv[3]);
    fprintf(stderr, "lintel_bench: bad arguments\n");
    return 2;
}
