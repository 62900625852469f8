// A test tool: a library put in front of the door (LD_PRELOAD) that makes
// an ending signal come in the middle of a send, which is otherwise a
// matter of microseconds. Two ways, chosen by the environment:
//
// - By default, a second signal inside the first one's send: while SIGHUP
//   is blocked (that is, inside its handler, or inside a handler called
//   within it) each send takes at most a small piece, and the first such
//   send raises SIGTERM right after it has sent.
// - With PENTAD_SIGHUP_IN_FIRST_SEND set, a first signal inside the door's
//   own send: the first send raises SIGHUP right after it has sent, before
//   the door has counted what went.
//
// Everywhere else send is the system's own.
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/types.h>

namespace {

using SendFunction = ssize_t (*)(int, const void*, size_t, int);
volatile sig_atomic_t raised = 0;
const size_t piece = 1000;

}  // namespace

extern "C" ssize_t send(int fd, const void* bytes, size_t count, int flags)
{
    static SendFunction real = reinterpret_cast<SendFunction>(dlsym(RTLD_NEXT, "send"));
    static const bool hangUpInFirstSend = getenv("PENTAD_SIGHUP_IN_FIRST_SEND") != nullptr;
    sigset_t blocked;
    sigprocmask(SIG_BLOCK, nullptr, &blocked);
    if (hangUpInFirstSend) {
        ssize_t sent = real(fd, bytes, count, flags);
        if (!raised) {
            raised = 1;
            raise(SIGHUP);
        }
        return sent;
    }
    if (!sigismember(&blocked, SIGHUP)) return real(fd, bytes, count, flags);
    ssize_t sent = real(fd, bytes, count < piece ? count : piece, flags);
    if (!raised) {
        raised = 1;
        raise(SIGTERM);
    }
    return sent;
}
