"""The Windows end-to-end tests that failed are run once more (Wine's own
server now and then dies under the suite's load): scripts/rerun_failed.py
names the failed tests of a real pytest run, and the merged file counts a
test that passed the second time as passed and one that failed again as
failed, the rest as the first run had them."""

import subprocess
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
RERUN = REPO / "scripts" / "rerun_failed.py"
COUNTS = REPO / "scripts" / "junit_counts.py"

FLAKY_SUITE = '''
import pathlib
import pytest

def test_passes():
    pass

@pytest.mark.parametrize("case", ["a b", "c"])
def test_fails_the_first_time(case, tmp_path_factory):
    flag = pathlib.Path(__file__).with_name("tried-" + case.replace(" ", "_"))
    if not flag.exists():
        flag.touch()
        raise AssertionError("first time")

def test_always_fails():
    raise AssertionError("every time")

@pytest.mark.skip(reason="not here")
def test_skipped():
    pass
'''


def pytest_run(folder, xml, *ids):
    subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", "--junitxml", str(xml),
                    *(ids or ["tests/e2e"])], cwd=folder, capture_output=True, text=True)


def test_a_second_run_of_the_failed_tests_replaces_their_first_results(tmp_path):
    (tmp_path / "tests" / "e2e").mkdir(parents=True)
    (tmp_path / "tests" / "e2e" / "test_flaky.py").write_text(FLAKY_SUITE)
    first, again, merged = tmp_path / "first.xml", tmp_path / "again.xml", tmp_path / "merged.xml"
    pytest_run(tmp_path, first)
    ids = subprocess.run([sys.executable, str(RERUN), "ids", str(first)], capture_output=True, text=True,
                         check=True).stdout.splitlines()
    assert sorted(ids) == ["tests/e2e/test_flaky.py::test_always_fails",
                           "tests/e2e/test_flaky.py::test_fails_the_first_time[a b]",
                           "tests/e2e/test_flaky.py::test_fails_the_first_time[c]"]
    pytest_run(tmp_path, again, *ids)
    passed_again = subprocess.run([sys.executable, str(RERUN), "merge", str(first), str(again), str(merged)],
                                  capture_output=True, text=True, check=True).stdout.splitlines()
    assert sorted(passed_again) == ["tests/e2e/test_flaky.py::test_fails_the_first_time[a b]",
                                    "tests/e2e/test_flaky.py::test_fails_the_first_time[c]"]
    counted = subprocess.run([sys.executable, str(COUNTS), str(merged)], capture_output=True, text=True,
                             check=True).stdout.split()
    assert counted == ["3", "1", "1"]


FLAKY_CTEST = """
cmake_minimum_required(VERSION 3.16)
project(flaky NONE)
enable_testing()
add_test(NAME Flaky.FailsOnce COMMAND sh -c "[ -e tried ] || { touch tried; exit 1; }")
add_test(NAME Steady.Passes COMMAND true)
add_test(NAME Steady.Fails COMMAND false)
"""


def test_a_ctest_log_names_the_tests_that_passed_on_their_second_try(tmp_path):
    # The Windows unit tests run with --repeat until-pass:2: the log shows
    # each try, and the summary names the tests that needed the second.
    (tmp_path / "CMakeLists.txt").write_text(FLAKY_CTEST)
    subprocess.run(["cmake", "-S", str(tmp_path), "-B", str(tmp_path / "b")], capture_output=True, check=True)
    log = subprocess.run(["ctest", "--test-dir", str(tmp_path / "b"), "--repeat", "until-pass:2"],
                         capture_output=True, text=True).stdout
    (tmp_path / "ctest.log").write_text(log)
    named = subprocess.run([sys.executable, str(RERUN), "ctest-again", str(tmp_path / "ctest.log")],
                           capture_output=True, text=True, check=True).stdout.splitlines()
    assert named == ["Flaky.FailsOnce"]
