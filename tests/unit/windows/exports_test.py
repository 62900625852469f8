"""The Windows program exports the door library's seventeen entry points by
their stdcall names, and nothing else: read from the export table of the
built .exe.   exports_test.py OBJDUMP PROGRAM.exe"""
import re
import subprocess
import sys

EXPECTED = {
    "LINTELINIT@12", "LINTELPRINT@12", "LINTELPRINTLN@12", "LINTELSENDFILE@12",
    "LINTELGOTOXY@8", "LINTELGETLINE@4",
    "LINTELEXIT@0", "LINTELGETLOCATION@0", "LINTELGETSYSOPNAME@0", "LINTELGETNODE@0",
    "LINTELGETSECLEVEL@0", "LINTELGETSECONDSLEFT@0", "LINTELGETUSERALIAS@0",
    "LINTELGETFIRSTNAME@0", "LINTELGETLASTNAME@0", "LINTELCLEARSCREEN@0", "LINTELGETKEY@0",
}


def exported_names(objdump, program):
    dump = subprocess.run([objdump, "-p", program], capture_output=True, text=True, check=True).stdout
    # The names follow the heading of the name pointer table, one a line:
    #   [   0] LINTELCLEARSCREEN@0
    table = dump.split("[Ordinal/Name Pointer] Table", 1)
    if len(table) < 2:
        return set()
    names = set()
    for line in table[1].splitlines()[1:]:
        match = re.match(r"\s*\[\s*\d+\]\s+(\S+)\s*$", line)
        if not match:
            break
        names.add(match.group(1))
    return names


def main():
    objdump, program = sys.argv[1], sys.argv[2]
    names = exported_names(objdump, program)
    missing = sorted(EXPECTED - names)
    extra = sorted(names - EXPECTED)
    for name in missing:
        print("missing export:", name)
    for name in extra:
        print("unexpected export:", name)
    if missing or extra:
        return 1
    print(f"all {len(EXPECTED)} entry points exported, nothing else")
    return 0


if __name__ == "__main__":
    sys.exit(main())
