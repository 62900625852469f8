"""Runs a Windows test program with a console as its standard input: a
pseudo-terminal, which Wine turns into a console. Standard output and
error stay this process's own, so the program's report reaches the caller
unchanged. Exits with the program's exit status.

    at_console.py wine PROGRAM [ARGS...]
"""
import os
import select
import subprocess
import sys


def main(command):
    master, slave = os.openpty()
    # Wine reads the terminal in the locale's encoding.
    env = dict(os.environ, TERM="xterm", LC_ALL="C.UTF-8")
    process = subprocess.Popen(command, stdin=slave, env=env, start_new_session=True)
    os.close(slave)
    # The console may draw on the terminal; what it draws is read away, so
    # that it never waits for room.
    while process.poll() is None:
        if select.select([master], [], [], 0.1)[0]:
            try:
                os.read(master, 65536)
            except OSError:
                break
    status = process.wait()
    os.close(master)
    return status


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: at_console.py PROGRAM [ARGS...]")
    sys.exit(main(sys.argv[1:]))
