"""BBS nodes that run the door under accounts of their own: two node
accounts sharing one group, made on this machine when the tests run as
root, a shared folder outside the tests' own (private) temporary
folders, where those accounts can reach it, and copies of the programs
they run in such a folder too."""

import fcntl
import grp
import os
import pwd
import shutil
import subprocess
import tempfile
from pathlib import Path

import pytest

from . import program

GROUP = "pentadnodes"
NODES = ("pentadnode1", "pentadnode2")


def require_root():
    if os.geteuid() != 0:
        pytest.skip("not root: the node accounts cannot be made and switched to")
    if program.TARGET == "windows-x86":
        pytest.skip("windows-x86: Wine keeps one prefix per account; the node accounts have none")


def _ensure(kind, name, command):
    try:
        (grp.getgrnam if kind == "group" else pwd.getpwnam)(name)
    except KeyError:
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def accounts():
    """The two node accounts as (uid, gid) pairs, both in GROUP, made if
    missing (one test process at a time makes them)."""
    require_root()
    with open(os.path.join(tempfile.gettempdir(), "pentad-node-accounts.lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        _ensure("group", GROUP, ["groupadd", "--system", GROUP])
        for name in NODES:
            _ensure("user", name, ["useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin",
                                   "--gid", GROUP, name])
    gid = grp.getgrnam(GROUP).gr_gid
    return [(pwd.getpwnam(name).pw_uid, gid) for name in NODES]


def run_as(uid, gid):
    """The command prefix that runs a program as the account, in its group."""
    return ["setpriv", "--reuid=%d" % uid, "--regid=%d" % gid, "--clear-groups"]


def command_as(account, command):
    """command run as the account by setpriv, in its group alone, with the
    programs it names copied where the account can reach them."""
    return run_as(*account) + reachable_command(command)


def popen_as(account, command, umask=0o022, **kwargs):
    """Starts command as the account, in its group alone."""
    uid, gid = account
    return subprocess.Popen(reachable_command(command), user=uid, group=gid, extra_groups=[], umask=umask, **kwargs)


def run_as_account(account, command, umask=0o022, **kwargs):
    """Runs command as the account to its end; its standard error is kept."""
    with popen_as(account, command, umask=umask, stderr=subprocess.PIPE, **kwargs) as process:
        _, err = process.communicate()
    return subprocess.CompletedProcess(process.args, process.returncode, None, err)


_copies = {}
_copy_folder = []


def reachable(path):
    """A copy of the program at path that every account can run. The
    checkout may sit in a folder that only its owner can enter (a home
    folder of mode 0700, a mktemp -d folder), so what a node account runs
    is copied, once per test process, into a folder of mode 0755 under the
    system's temporary folder; remove_copies() removes it."""
    path = str(path)
    if path not in _copies:
        if not _copy_folder:
            _copy_folder.append(tempfile.mkdtemp(prefix="pentad-programs-"))
            os.chmod(_copy_folder[0], 0o755)
        copy = os.path.join(_copy_folder[0], os.path.basename(path))
        shutil.copy2(path, copy)
        os.chmod(copy, 0o755)
        _copies[path] = copy
    return _copies[path]


def reachable_command(command):
    """command with each program named by a full path replaced by its
    reachable copy (a runner found on the PATH, such as qemu-arm, stays)."""
    return [reachable(arg) if os.path.isabs(arg) and os.path.isfile(arg) and os.access(arg, os.X_OK) else arg
            for arg in command]


def remove_copies():
    for folder in _copy_folder:
        shutil.rmtree(folder, ignore_errors=True)
    _copy_folder.clear()
    _copies.clear()


class SharedFolder:
    """A folder that every account can reach: made under the system's
    temporary folder, which other accounts can pass through."""

    def __init__(self):
        self.path = None

    def make(self, mode=0o755, owner=(0, 0)):
        self.path = Path(tempfile.mkdtemp(prefix="pentad-scores-"))
        os.chown(self.path, *owner)
        os.chmod(self.path, mode)
        return self.path

    def remove(self):
        if self.path is not None:
            shutil.rmtree(self.path, ignore_errors=True)


@pytest.fixture
def shared_folder():
    folder = SharedFolder()
    yield folder
    folder.remove()
