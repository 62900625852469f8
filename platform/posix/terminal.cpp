// The terminal side for Linux: the local keyboard, the signals that end the
// run, the message before a session, and starting and ending.
#include "platform/platform.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/entry.h"
#include "platform/keys.h"
#include "platform/posix/connection.h"
#include "platform/posix/terminfo.h"

// ---- The message before a session

void PlatformWriteMessage(const std::string& text)
{
    // Before a session SIGPIPE still has its default action, which would end
    // the run by a signal where it must end with status 0: it is held back
    // for the write, and one the write raised is taken away unseen.
    sigset_t brokenPipe, before, pending;
    sigemptyset(&brokenPipe);
    sigaddset(&brokenPipe, SIGPIPE);
    sigprocmask(SIG_BLOCK, &brokenPipe, &before);
    const std::string line = text + PlatformLineEnd();
    fwrite(line.data(), 1, line.size(), stdout);
    fflush(stdout);
    clearerr(stdout);  // a broken standard output is ignored, not remembered
    if (!sigismember(&before, SIGPIPE) && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE)) {
        struct timespec none = {0, 0};
        sigtimedwait(&brokenPipe, nullptr, &none);
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

// ---- The local keyboard
//
// On a terminal: non-canonical mode without echo, so keys come one by one;
// reads of the descriptor that never wait (VMIN 0, VTIME 0 and a poll
// before each read; the descriptor itself stays blocking, since its mode is
// shared with the shell that started the door), and a key read that waits
// only for the rest of an escape sequence. A terminal's bytes and a pipe's (a BBS that
// relays its caller) go through the one key decoder, the terminal's with
// its terminfo key strings too; the end of a pipe's input is a hang-up.

static bool keyboardIsTerminal = false;
static bool terminalChanged = false;  // the saved modes must be put back
static struct termios savedTerminal;
static std::vector<KeySequence> keySequences;
static KeyInput keyInput;        // bytes read but not yet handed out as keys
static bool inputEnded = false;  // hang-up seen; pending keys still go out

static void RestoreTerminal()
{
    // TCSANOW: waiting for output to drain could hang on a stalled terminal.
    if (terminalChanged) tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    terminalChanged = false;
}

// Ctrl-C, SIGTERM and a hang-up end the run like every other way out:
// the output gathered and not yet sent goes out as far as the connection
// takes it at once, the terminal and the socket are restored, exit status 0.
static void EndOnSignal(int)
{
    SendUnsentAtSignal();
    if (terminalChanged) tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    RestoreSocket();  // fcntl is safe in a signal handler
    _exit(0);
}

static void MakeTerminalRaw()
{
    struct termios raw = savedTerminal;
    // Input: no flow control (Ctrl-S and Ctrl-Q are keys), no CR to LF
    // translation (Enter comes as CR), no parity check or stripping.
    raw.c_iflag &= ~(IXON | IXOFF | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | BRKINT);
    // Output: no processing. The door sends its own CR LF, and with OPOST
    // every CR LF would reach the screen as CR CR LF.
    raw.c_oflag &= ~OPOST;
    raw.c_cflag |= CS8;
    // Local: no echo, keys one by one, no Ctrl-V; ISIG stays, so Ctrl-C
    // still ends the run.
    raw.c_lflag &= ~(ECHO | ICANON | IEXTEN);
    raw.c_lflag |= ISIG;
    // Ctrl-Z is a key, not a stop: a suspended door would leave the
    // terminal raw under the sysop's shell.
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) terminalChanged = true;
}

// Ctrl-C, Ctrl-\, SIGTERM and a hang-up signal end the run with exit status 0,
// the terminal restored, in a console session and a socket session alike:
// a BBS that stops its door with a signal must not see an error. A send to
// a caller who has hung up, or a write to a standard output that nobody
// reads any more, raises SIGPIPE, whose default action would end the door
// before the high scores are saved: it is ignored.
static void EndRunOnSignals()
{
    signal(SIGPIPE, SIG_IGN);
    struct sigaction ending = {};
    ending.sa_handler = EndOnSignal;
    // The handler runs once: a second ending signal (a BBS's SIGTERM after
    // its SIGHUP) waits until it has ended the run, rather than interrupting
    // it to send the same unsent bytes again. The timer's signal still
    // comes: it is what cuts a bounded write short, in the handler too.
    sigfillset(&ending.sa_mask);
    sigdelset(&ending.sa_mask, SIGALRM);
    sigaction(SIGINT, &ending, nullptr);
    sigaction(SIGQUIT, &ending, nullptr);
    sigaction(SIGTERM, &ending, nullptr);
    sigaction(SIGHUP, &ending, nullptr);
}

static void StartKeyboard()
{
    // A later start takes standard input afresh, unless it is raw already.
    if (terminalChanged) return;
    keyboardIsTerminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &savedTerminal) == 0;
    keySequences = CommonKeySequences();
    if (!keyboardIsTerminal) return;
    keySequences = TerminalKeySequences(STDIN_FILENO);
    MakeTerminalRaw();
}

// Reads what standard input holds now into keyInput, waiting at most the
// milliseconds for it. False when no byte for the decoder came.
static bool ReadPendingInput(int milliseconds)
{
    if (inputEnded) return false;
    struct pollfd in = {STDIN_FILENO, POLLIN, 0};
    int ready = poll(&in, 1, milliseconds);
    if (ready <= 0) return false;
    char buffer[256];
    ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
    if (count > 0) {
        size_t before = keyInput.pending.size();
        ReceiveKeyBytes(&keyInput, buffer, static_cast<size_t>(count));
        return keyInput.pending.size() > before;
    }
    // No byte: the end of a pipe or file; on a terminal, where a read of no
    // bytes is only "no key yet", a hang-up that poll reported. A read
    // error is a terminal that has gone.
    bool hungUp = (in.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    if (count == 0 && (!keyboardIsTerminal || hungUp)) inputEnded = true;
    if (count < 0 && errno != EAGAIN && errno != EINTR) inputEnded = true;
    return false;
}

int PlatformReadKey(std::string* key)
{
    std::string& pending = keyInput.pending;
    if (keySequences.empty()) keySequences = CommonKeySequences();  // no session started the keyboard
    if (pending.empty()) ReadPendingInput(0);
    if (pending.empty()) return inputEnded ? -1 : 0;
    DecodedKey decoded = DecodeKey(keySequences, pending, !inputEnded, ByteKeys::translated, key);
    // The start of an escape sequence: each next byte comes within the
    // escape wait, or the ESC was a key of its own.
    while (decoded.what == Decoded::moreNeeded) {
        bool more = ReadPendingInput(escapeWaitMilliseconds);
        decoded = DecodeKey(keySequences, pending, more, ByteKeys::translated, key);
    }
    pending.erase(0, decoded.length);
    // A sequence that is no key was dropped: no key this time. The bytes
    // after it wait for the next read, after the deadlines are tested.
    return decoded.what == Decoded::dropped ? 0 : 1;
}

bool PlatformWaitForInput(intptr_t socket, int milliseconds)
{
    if (socket == -1 && (!keyInput.pending.empty() || inputEnded)) return true;
    int fd = socket == -1 ? STDIN_FILENO : static_cast<int>(socket);
    struct pollfd in = {fd, POLLIN, 0};
    int ready = poll(&in, 1, milliseconds);
    if (ready < 0 && errno != EINTR) {
        // Not pollable (no such descriptor): the read attempt that follows
        // reports it; sleeping here keeps a broken handle from spinning.
        struct timespec pause = {0, milliseconds * 1000000L};
        nanosleep(&pause, nullptr);
        return true;
    }
    // A handle that is no socket (a DOOR32.SYS naming a pipe, say) is read
    // all the same, for its read to fail; a signal that woke the wait
    // brought no input.
    if (socket != -1 && !IsPreparedSocket(socket)) return true;
    return ready > 0;
}

// ---- Starting and ending

// What PlatformStart changed, put back: at PlatformExit and at every other
// way out through exit (a signal's handler puts back the same itself).
static void RestoreStarted()
{
    RestoreTerminal();
    RestoreSocket();
}

static bool started = false;  // by an earlier PlatformStart, which registered the restore

void PlatformStart(SessionKind kind, intptr_t socket)
{
    EndRunOnSignals();
    if (kind == SessionKind::console) StartKeyboard();
    if (kind == SessionKind::socket) PrepareSocket(socket);
    if (kind == SessionKind::socket) StartLocalCopy(socket);
    // Now rather than at the first send: a signal before it sends what was
    // gathered through it.
    OpenCallerConnection(kind == SessionKind::console ? -1 : socket);
    if (!started) atexit(RestoreStarted);
    started = true;
}

void PlatformExit()
{
    fflush(stdout);
    RestoreStarted();
    exit(0);
}
