// A door session for the tests, over real parts: one end of a connected
// pair of sockets as the caller's connection, a file in a temporary
// directory in place of standard output.
#ifndef PENTAD_TESTS_DOOR_FIXTURE_H
#define PENTAD_TESTS_DOOR_FIXTURE_H

#include <stdio.h>

#include <cstdlib>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "door/input.h"
#include "platform/platform.h"
#include "door/session.h"
#include "tests/unit/support/caller_socket.h"
#include "tests/unit/temp_files.h"

#define ESC "\x1b"
#define RED ESC "[0;31m"
#define WHITE ESC "[0;37m"
#define BRED ESC "[1;31m"
#define CRLF "\r\n"

// Standard output goes to a file while an object lives.
struct CapturedStdout {
    std::string path;
    int saved = -1;

    explicit CapturedStdout(std::string file) : path(std::move(file)) { saved = RedirectStdoutTo(path); }
    // What has been written so far.
    std::string Text()
    {
        fflush(stdout);
        return ReadWholeFile(path);
    }
    ~CapturedStdout() { RestoreStdout(saved); }
};

// A session whose caller is at the far end of a socket pair (or, with
// socket -1, at the local console), both deadlines an hour away.
class DoorTest : public ::testing::Test {
protected:
    intptr_t door = -1;    // the door's end, the session's socket
    intptr_t caller = -1;  // what the caller's terminal sees and types
    TempDir temp;          // the local copies of the output, and the test's own files

    void SetUp() override
    {
        SocketPair pair;
        ASSERT_TRUE(OpenSocketPair(&pair));
        door = pair.door;
        caller = pair.caller;
        doorSession = DoorSession{};
        doorSession.socket = door;
        ForgetSocketInput();
        StartSession();
        inactivityDeadline = PlatformNow() + 3600;
        sessionDeadline = PlatformNow() + 3600;
    }
    void TearDown() override
    {
        CloseSocket(door);
        CloseCaller();
    }
    // The caller hangs up.
    void CloseCaller()
    {
        CloseSocket(caller);
        caller = -1;
    }
    void Type(const std::string& keys) { ASSERT_TRUE(SendAll(caller, keys)); }
    std::string Received() { return TakeWaitingBytes(caller); }
    // Runs the door's calls with standard output caught (the test's own
    // messages must not land in it) and returns what it got. The output
    // they gathered is sent at the end, as the door's next wait would.
    std::string Locally(const std::function<void()>& calls)
    {
        CapturedStdout local(temp.At("stdout-" + std::to_string(++captures)));
        calls();
        FlushOutput();
        return local.Text();
    }
    // For a death test's child, whose run ends inside the statement: as the
    // run ends, the bytes waiting at the caller's end must be these, or the
    // child ends with status 3 instead. On Windows a death test's child is
    // a new run of the test with a socket pair of its own, which its parent
    // cannot read.
    void ExpectSentAtTheEnd(const std::string& sent)
    {
        endingCaller = caller;
        endingSent = sent;
        atexit(CheckWhatTheCallerWasSent);
    }

private:
    int captures = 0;
    static inline intptr_t endingCaller = -1;
    static inline std::string endingSent;
    static void CheckWhatTheCallerWasSent()
    {
        if (TakeWaitingBytes(endingCaller) != endingSent) std::_Exit(3);
    }
};

// The ways a wait ends the program, each with exit status 0, in a death
// test's child. Its standard output goes to a file the test reads
// afterwards; what the caller was sent is checked by the child as it ends.
class WaitEndTest : public DoorTest {
protected:
    std::string localPath;

    void SetUp() override
    {
        DoorTest::SetUp();
        localPath = temp.At("local");
    }
    // In the child: waits for a key with standard output in the file. Exit
    // status 7: WaitKey returned, which is not one of the ways out; 3: the
    // caller was sent other bytes than these.
    void WaitInChild(const std::string& sent = "")
    {
        ExpectSentAtTheEnd(sent);
        RedirectStdoutTo(localPath);
        WaitKey();
        std::_Exit(7);
    }
    std::string LocalFileText() { return ReadWholeFile(localPath); }
};

#endif
