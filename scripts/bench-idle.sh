#!/usr/bin/env bash
# Measures what an idle door costs the host: the program waits at its title
# screen for SECONDS (default 20) with a caller connected by a socket who
# types nothing; then the CPU time and the number of times it woke (voluntary
# context switches) are printed for two builds side by side: the door as it
# is (a wait that ends at input or at the next second of the clock) and the
# plain loop that sleeps 1 ms before every read attempt.
#   scripts/bench-idle.sh [SECONDS]
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-20}
jobs=$(nproc 2>/dev/null || echo 2)

build() {  # build DIR EXTRA-CXX-FLAGS
  cmake -S . -B "$1" -DPENTAD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS="$2" >/dev/null
  cmake --build "$1" -j "$jobs" --target pentad >/dev/null
}
build build/bench-wait ""
build build/bench-1ms "-DPENTAD_POLL_EVERY_MILLISECOND"

/usr/bin/python3 - "$seconds" "$PWD/build/bench-wait/pentad" "$PWD/build/bench-1ms/pentad" <<'PY'
import os, signal, socket, sys, tempfile, time

seconds = float(sys.argv[1])

def idle_cost(binary):
    door, caller = socket.socketpair()
    with tempfile.TemporaryDirectory() as work:
        dropfile = os.path.join(work, "DOOR32.SYS")
        lines = ["2", str(door.fileno()), "38400", "bench", "1", "Idle Caller",
                 "idle", "100", "60", "1", "1"]
        with open(dropfile, "w") as f:
            f.write("\n".join(lines) + "\n")
        door.set_inheritable(True)  # the BBS hands its socket down
        pid = os.fork()
        if pid == 0:
            try:
                os.chdir(work)
                null = os.open(os.devnull, os.O_WRONLY)
                os.dup2(null, 1)
                caller.close()
                os.execv(binary, [binary, dropfile])
            finally:
                os._exit(127)
        door.close()
        caller.setblocking(False)
        end = time.monotonic() + seconds
        while time.monotonic() < end:  # read the title screen, type nothing
            try:
                caller.recv(65536)
            except BlockingIOError:
                pass
            time.sleep(0.05)
        os.kill(pid, signal.SIGKILL)
        _, _, usage = os.wait4(pid, 0)
        caller.close()
    return usage.ru_utime + usage.ru_stime, usage.ru_nvcsw

print(f"idle door, {seconds:g} s, caller connected by a socket")
print(f"{'build':<34} {'CPU seconds':>12} {'wake-ups':>10} {'wake-ups/s':>11}")
for name, binary in [("wait for input or next second", sys.argv[2]),
                     ("1 ms sleep before every read", sys.argv[3])]:
    cpu, wakeups = idle_cost(binary)
    print(f"{name:<34} {cpu:>12.3f} {wakeups:>10d} {wakeups / seconds:>11.1f}")
PY
