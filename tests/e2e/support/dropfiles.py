"""The dropfiles a BBS writes before it starts the door, as small fixtures."""

from pathlib import Path


def write_door_sys(path, alias="Tester", seconds=3600, node=1, name="Test Caller"):
    """A 52-line DOOR.SYS; line 18 grants the seconds."""
    lines = ["COM0:", "0", "8", "1", "0", "Y", "Y", "Y", "Y", name, "Testville",
             "555-0100", "555-0101", "SECRET", "100", "5", "12-22-26",
             str(seconds), "60", "GR", "24", "Y", "", "", "12-31-99", "1",
             "Y", "0", "0", "0", "0", "999999", "12-22-26", "C:\\DOORS",
             "Sysop Name", alias]
    lines[3] = str(node)
    lines += ["0"] * (52 - len(lines))
    Path(path).write_bytes(("\r\n".join(lines) + "\r\n").encode("cp437"))
    return Path(path)


def write_door32_sys(path, handle, minutes=60, alias="Tester", name="Test Caller", node=1):
    """An 11-line DOOR32.SYS for a telnet caller: line 2 names the socket
    handle, line 9 grants the minutes."""
    lines = ["2", str(handle), "38400", "Test BBS", "1", name, alias, "100", str(minutes), "1", str(node)]
    Path(path).write_bytes(("\r\n".join(lines) + "\r\n").encode("cp437"))
    return Path(path)


def write_dorinfo1_def(path, first="Test", last="Caller", minutes=60):
    """A 13-line DORINFO1.DEF; line 12 grants the minutes."""
    lines = ["Test BBS", "Sysop", "Name", "COM0", "0 BAUD,N,8,1", " 0", first, last,
             "Testville", "1", "100", str(minutes), "-1"]
    Path(path).write_bytes(("\r\n".join(lines) + "\r\n").encode("cp437"))
    return Path(path)
