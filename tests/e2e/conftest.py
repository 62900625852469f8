"""Fixtures of the end-to-end tests: a working directory with the shipped
art, and the programs a test starts, ended when the test ends."""

import os
import sys

import pytest

# The helper modules are the package support/ beside this file.
sys.path.insert(0, os.path.dirname(__file__))

from support import launchers, node_accounts, program  # noqa: E402


def pytest_configure(config):
    config.addinivalue_line("markers", "clock: runs the program under libfaketime's sped-up clock")
    config.addinivalue_line("markers", "slow: takes more than about 10 seconds; make check leaves it out, "
                                       "make test runs it")


def pytest_sessionfinish(session):
    node_accounts.remove_copies()


def pytest_report_header(config):
    return "pentad: %s %s (target %s)" % (" ".join(program.RUNNER), program.BINARY, program.TARGET)


@pytest.fixture(scope="session", autouse=True)
def binary_exists():
    if not os.path.exists(program.BINARY):
        pytest.fail("PENTAD_BINARY %s does not exist: build it first" % program.BINARY)


@pytest.fixture
def workdir(tmp_path):
    """The program's working directory, holding a copy of art/."""
    return program.prepare_workdir(tmp_path / "game")


class Launcher:
    """Starts callers through launchers.py and closes them after the test."""

    def __init__(self):
        self.callers = []

    def _keep(self, caller):
        self.callers.append(caller)
        return caller

    def pty(self, *args, **kwargs):
        return self._keep(launchers.start_pty(*args, **kwargs))

    def pipes(self, *args, **kwargs):
        return self._keep(launchers.start_pipes(*args, **kwargs))

    def local(self, workdir, args):
        """A session at the program's own console: a pseudo-terminal, or
        pipes for the Windows console build, which has no pseudo-terminal."""
        if program.TARGET == "windows-x86":
            return self.pipes(workdir, args)
        return self.pty(workdir, args)

    def door_host(self, *args, **kwargs):
        return self._keep(launchers.start_door_host(*args, **kwargs))

    def close(self):
        for caller in self.callers:
            caller.close()


@pytest.fixture
def launch():
    launcher = Launcher()
    yield launcher
    launcher.close()


@pytest.fixture(autouse=True)
def no_sanitizer_report(request):
    """In a sanitized run, a report that a program wrote to the standard
    error it inherited from the test fails the test (a Caller reads the
    standard error it captures itself)."""
    if not program.SANITIZERS:
        yield
        return
    capfd = request.getfixturevalue("capfd")
    yield
    out, err = capfd.readouterr()
    sys.stdout.write(out)
    sys.stderr.write(err)
    report = program.sanitizer_report(err.encode("utf-8", "replace"))
    if report:
        pytest.fail("sanitizer report on standard error:\n%s" % report)
