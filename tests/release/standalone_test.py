"""The released program needs nothing its target does not already have:
the Windows .exe imports only DLLs of Windows itself, the static Linux
program has no dynamic section and no interpreter. Read with the target's
objdump -p.   standalone_test.py OBJDUMP PROGRAM"""
import re
import subprocess
import sys

# DLLs every Windows has; the C runtime msvcrt.dll among them.
WINDOWS_OWN = {"kernel32.dll", "msvcrt.dll", "ws2_32.dll", "user32.dll", "advapi32.dll", "ntdll.dll"}


def main():
    objdump, program = sys.argv[1], sys.argv[2]
    dump = subprocess.run([objdump, "-p", program], capture_output=True, text=True, check=True).stdout
    if "file format pe" in dump.lower():
        dlls = re.findall(r"DLL Name: (\S+)", dump)
        foreign = sorted(d for d in dlls if d.lower() not in WINDOWS_OWN)
        print("imports:", ", ".join(dlls) or "none")
        if foreign or not dlls:
            print("not part of Windows:", ", ".join(foreign))
            return 1
        return 0
    needed = re.findall(r"NEEDED\s+(\S+)", dump)
    interpreter = re.search(r"^\s*INTERP\s", dump, re.MULTILINE)
    if needed or interpreter:
        print("shared libraries needed:", ", ".join(needed), "(interpreter)" if interpreter else "")
        return 1
    print("static: no shared library, no interpreter")
    return 0


if __name__ == "__main__":
    sys.exit(main())
