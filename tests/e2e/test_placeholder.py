import subprocess, os
def test_usage_line():
    out = subprocess.run([os.environ["PENTAD_BINARY"]], capture_output=True)
    assert out.returncode == 0

