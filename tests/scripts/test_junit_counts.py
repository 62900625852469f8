"""The counts of make test's summary (scripts/junit_counts.py) read from
the JUnit XML that ctest, pytest and scripts/fuzz.sh really write: a test
that fails in any way is counted failed, and only a skip the test asked
for is counted skipped."""

import shutil
import subprocess
import sys
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
COUNTS = REPO / "scripts" / "junit_counts.py"


def counts(xml):
    """(passed, failed, skipped) as the summary reads them from xml."""
    result = subprocess.run([sys.executable, str(COUNTS), str(xml)], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    return tuple(int(n) for n in result.stdout.split())


CTEST_PROJECT = """
cmake_minimum_required(VERSION 3.21)
project(counted NONE)
enable_testing()
add_test(NAME passes COMMAND true)
add_test(NAME fails COMMAND false)
add_test(NAME asks_to_be_skipped COMMAND sh -c "exit 77")
set_tests_properties(asks_to_be_skipped PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME prints_skipped COMMAND echo "[  SKIPPED ] not here")
set_tests_properties(prints_skipped PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED")
add_test(NAME has_no_executable COMMAND /nonexistent/program)
add_test(NAME fixture_fails COMMAND false)
set_tests_properties(fixture_fails PROPERTIES FIXTURES_SETUP broken)
add_test(NAME needs_the_fixture COMMAND true)
set_tests_properties(needs_the_fixture PROPERTIES FIXTURES_REQUIRED broken)
add_test(NAME passes_the_second_time COMMAND sh -c "test -f tried || { touch tried; exit 1; }")
"""


def ctest_xml(tmp_path, *options):
    (tmp_path / "CMakeLists.txt").write_text(CTEST_PROJECT)
    build = tmp_path / "build"
    subprocess.run(["cmake", "-S", str(tmp_path), "-B", str(build)], check=True, capture_output=True)
    xml = tmp_path / "ctest.xml"
    subprocess.run(["ctest", "--test-dir", str(build), "--output-junit", str(xml)] + list(options),
                   capture_output=True)
    return xml


# Failed: fails, has_no_executable, fixture_fails, needs_the_fixture, and
# passes_the_second_time unless it is run again.
@pytest.mark.parametrize("options, expected", [([], (1, 5, 2)), (["--repeat", "until-pass:2"], (2, 4, 2))],
                         ids=["once", "a failed test run again"])
def test_ctest_counts_a_test_not_run_for_want_of_its_program_or_fixture_as_failed(tmp_path, options, expected):
    assert counts(ctest_xml(tmp_path, *options)) == expected


PYTEST_FILE = """
import pytest

@pytest.fixture
def broken():
    raise RuntimeError("set-up fails")

@pytest.fixture
def breaks_after():
    yield
    raise RuntimeError("tear-down fails")

def test_passes(): pass
def test_fails(): assert False
def test_set_up_fails(broken): pass
def test_passes_but_tear_down_fails(breaks_after): pass
def test_skips(): pytest.skip("not here")

@pytest.mark.xfail(strict=True)
def test_expected_to_fail(): assert False

@pytest.mark.xfail(strict=True)
def test_passes_though_expected_to_fail(): pass
"""


def test_pytest_counts_errors_and_unexpected_passes_as_failed(tmp_path):
    (tmp_path / "test_counted.py").write_text(PYTEST_FILE)
    xml = tmp_path / "pytest.xml"
    subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", "--junitxml", str(xml),
                    str(tmp_path / "test_counted.py")], capture_output=True, cwd=tmp_path)
    # The passing test whose tear-down fails is one test case, failed.
    assert counts(xml) == (1, 4, 2)


def test_fuzz_counts_a_target_that_stopped_as_failed(tmp_path):
    # scripts/fuzz.sh in a tree of its own, with two stand-in targets: one
    # runs its time and ends well, one finds a fault (exit status 1).
    (tmp_path / "scripts").mkdir()
    shutil.copy(REPO / "scripts" / "fuzz.sh", tmp_path / "scripts" / "fuzz.sh")
    (tmp_path / "fuzz").mkdir()
    targets = tmp_path / "build" / "fuzz"
    targets.mkdir(parents=True)
    for name, status in [("sound_fuzz", 0), ("faulty_fuzz", 1)]:
        (tmp_path / "fuzz" / (name + ".cpp")).write_text("")
        target = targets / name
        target.write_text("#!/bin/sh\necho 'stat::number_of_executed_units: 3'\nexit %d\n" % status)
        target.chmod(0o755)
    xml = tmp_path / "fuzz.xml"
    result = subprocess.run(["bash", str(tmp_path / "scripts" / "fuzz.sh"), "short", str(xml)],
                            capture_output=True, text=True)
    assert result.returncode == 1, result.stdout + result.stderr
    assert counts(xml) == (1, 1, 0)


@pytest.mark.parametrize("content", [None, "", "not XML", "<html><body/></html>"],
                         ids=["missing", "empty", "not XML", "other XML"])
def test_a_suite_without_junit_xml_gives_no_counts(tmp_path, content):
    xml = tmp_path / "results.xml"
    if content is not None:
        xml.write_text(content)
    result = subprocess.run([sys.executable, str(COUNTS), str(xml)], capture_output=True, text=True)
    assert result.returncode == 1
    assert result.stdout == ""
