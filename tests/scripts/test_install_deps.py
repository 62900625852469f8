"""scripts/install-deps.sh on a system that is not Debian: without
dpkg-query it checks and installs nothing, names what each purpose needs
and lets the build go on; with dpkg-query and everything installed it
says nothing."""

import os
import subprocess
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
SCRIPT = REPO / "scripts" / "install-deps.sh"


def path_without_debian_tools(folder):
    """A PATH of every program on this one but dpkg's and apt's, so that
    the script, even as root, can neither ask about nor install a package."""
    folder.mkdir()
    for directory in ("/usr/local/bin", "/usr/bin", "/bin"):
        if not os.path.isdir(directory):
            continue
        for name in os.listdir(directory):
            if name.startswith(("dpkg", "apt")) or (folder / name).exists():
                continue
            (folder / name).symlink_to(os.path.join(directory, name))
    return str(folder)


def run(args, path):
    env = dict(os.environ, PATH=path)
    return subprocess.run(["/bin/bash", str(SCRIPT), *args], env=env, capture_output=True, text=True, timeout=60)


# The command line, packages the list must name, and packages it must not:
# playing needs no test framework, the quick check no cross compiler.
NO_DPKG_CASES = [
    (["build"], ["cmake", "g++", "libncurses-dev", "luit"], ["googletest", "wine"]),
    (["check"], ["cmake", "googletest", "python3-pyte", "faketime"], ["qemu-user", "wine"]),
    ([], ["cmake", "googletest", "clang-14", "qemu-user", "g++-mingw-w64-i686", "wine"], []),
]


@pytest.mark.parametrize("args,named,not_named", NO_DPKG_CASES, ids=["build", "check", "all"])
def test_without_dpkg_the_needs_are_named_and_the_build_goes_on(tmp_path, args, named, not_named):
    result = run(args, path_without_debian_tools(tmp_path / "bin"))
    assert result.returncode == 0, result.stdout + result.stderr
    words = result.stdout.split()
    assert "dpkg-query" in result.stdout, result.stdout
    for package in named:
        assert package in words, result.stdout
    for package in not_named:
        assert package not in words, result.stdout


def test_with_everything_installed_it_says_nothing(tmp_path):
    fake = tmp_path / "fake"
    fake.mkdir()
    query = fake / "dpkg-query"
    query.write_text("#!/bin/sh\nprintf 'install ok installed'\n")
    query.chmod(0o755)
    result = run(["build"], "%s:%s" % (fake, os.environ["PATH"]))
    assert (result.returncode, result.stdout, result.stderr) == (0, "", "")
