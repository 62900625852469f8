// The sysop's copy on standard output when it is a pipe nobody reads:
// POSIX writes it without waiting and drops what does not fit; Windows
// writes it whole (a Windows BBS gives its door a console).
#include <fcntl.h>
#include <unistd.h>

#include "door/lintel.h"
#include "door/lintel_text.h"
#include "tests/unit/door_fixture.h"

using OutputTest = DoorTest;

static void Print(std::string text) { LINTELPRINT(BorrowLintelText(text)); }

// Every byte the pipe holds now, without waiting for more.
static std::string DrainPipe(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::string bytes;
    char buffer[65536];
    ssize_t count;
    while ((count = read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(count));
    return bytes;
}

TEST_F(OutputTest, StalledStandardOutputNeverHoldsTheCallerUp)
{
    // Standard output a pipe that nobody reads, far too small for the text:
    // the caller still gets every byte and the call returns.
    int pipeEnds[2];
    ASSERT_EQ(0, pipe(pipeEnds));
    fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    dup2(pipeEnds[1], STDOUT_FILENO);
    std::string text(150000, 'a');
    for (size_t i = 0; i < text.size(); i += 97) text[i] = 'b';
    Print(text);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(pipeEnds[1]);
    std::string shown = DrainPipe(pipeEnds[0]);
    close(pipeEnds[0]);
    EXPECT_EQ(text, Received());
    EXPECT_LT(shown.size(), text.size());
    EXPECT_EQ(text.substr(0, shown.size()), shown);  // what got through came in order
}
