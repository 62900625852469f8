import subprocess, os, shlex
def test_usage_line():
    runner = shlex.split(os.environ.get("PENTAD_RUNNER", ""))
    out = subprocess.run(runner + [os.environ["PENTAD_BINARY"]], capture_output=True)
    assert out.returncode == 0
