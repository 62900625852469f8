"""BBS nodes that run the door under accounts of their own: two node
accounts sharing one group, made on this machine when the tests run as
root, and a shared folder outside the tests' own (private) temporary
folders, where those accounts can reach it."""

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


def popen_as(account, command, **kwargs):
    uid, gid = account
    return subprocess.Popen(command, user=uid, group=gid, extra_groups=[], umask=0o022, **kwargs)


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
