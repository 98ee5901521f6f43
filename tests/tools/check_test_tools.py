#!/usr/bin/env python3
"""The registration of a test program's cases and the count of a run's cases.

A stand-in program prints a case list as GoogleTest does; the registration
script turns it into ctest's commands, which are read back here.  The
summary reads a JUnit file and result files written as ctest and
GoogleTest write them.

    check_test_tools.py CMAKE TEST_LIST_SCRIPT TEST_SUMMARY
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

CMAKE, TEST_LIST, SUMMARY = sys.argv[1:4]
del sys.argv[1:4]

# Nine quick cases of 3.5 s reach the half minute; a tenth starts the next
# part.
QUICK = [f"Case{i}" for i in range(1, 11)]
LISTING = ("Quick.\n" + "".join(f"  {c}\n" for c in QUICK) + """\
Slow.
  Long
  NotMeasured
  DISABLED_Later
Values/Param.
  Case/0  # GetParam() = 4-byte object <01-00 00-00>
  Case/1  # GetParam() = 4-byte object <02-00 00-00>
DISABLED_Whole.
  Case
""")

COSTS = "".join(f"Quick.{c} 1 3.5\n" for c in QUICK) + """\
Slow.Long 1 40.0
Values/Param.Case/0 1 0.3
Values/Param.Case/1 1 0.25
Quick.Case1.b 1 1.0
Quick.Case2.b 1 4.0
"""


def register(folder, variants="", cost=""):
    """The tests the registration writes: {name: (filter, properties text)}."""
    program = os.path.join(folder, "fake_test")
    with open(program, "w") as out:
        out.write("#!/bin/sh\n[ \"$1\" = --gtest_list_tests ] || exit 3\ncat <<'END'\n" + LISTING + "END\n")
    os.chmod(program, 0o755)
    costs = os.path.join(folder, "costs.txt")
    with open(costs, "w") as out:
        out.write(COSTS)
    output = os.path.join(folder, "tests.cmake")
    subprocess.run([CMAKE, f"-DPROGRAM={program}", f"-DOUTPUT={output}", f"-DCOSTS={costs}",
                    f"-DRESULTS={folder}/results", f"-DWORKDIR={folder}", "-DLABEL=demo", "-DTIMEOUT=300",
                    f"-DCOST={cost}", f"-DVARIANTS={variants}", "-P", TEST_LIST], check=True)
    with open(output) as file:
        text = file.read()
    tests = {}
    for name, filt in re.findall(r"add_test\(\[==\[(.*?)\]==\] \[==\[.*?\]==\] \[==\[--gtest_filter=(.*?)\]==\]\)", text):
        props = re.search(r"set_tests_properties\(\[==\[" + re.escape(name) + r"\]==\] PROPERTIES (.*)\)\n", text)
        tests[name] = (filt, props.group(1))
    return tests


class Registration(unittest.TestCase):
    def test_quick_cases_share_runs_of_about_half_a_minute(self):
        with tempfile.TemporaryDirectory() as folder:
            tests = register(folder)
        self.assertEqual(set(tests), {"fake_test.part1", "fake_test.part2", "Slow.Long", "Slow.NotMeasured"})
        self.assertEqual(tests["fake_test.part1"][0], ":".join(f"Quick.{c}" for c in QUICK[:9]))
        self.assertIn("COST 31.50", tests["fake_test.part1"][1])
        # Comments after a parameterised case are not part of its name.
        self.assertEqual(tests["fake_test.part2"][0], "Quick.Case10:Values/Param.Case/0:Values/Param.Case/1")
        self.assertIn("COST 4.05", tests["fake_test.part2"][1])
        self.assertEqual(tests["Slow.Long"][0], "Slow.Long")
        for name, (filt, props) in tests.items():
            self.assertIn(f"GTEST_OUTPUT=xml:{folder}/results/{name.replace('/', '%')}.xml", props)
            self.assertIn("LABELS demo TIMEOUT 300", props)
            self.assertEqual("SKIP_REGULAR_EXPRESSION" in props, ":" not in filt, name)
            self.assertNotIn("COST", props if ":" not in filt else "", name)

    def test_each_variant_is_grouped_by_its_own_times(self):
        with tempfile.TemporaryDirectory() as folder:
            tests = register(folder, variants="a=V=1|b=V=2", cost="9")
        a = {n: t for n, t in tests.items() if n.endswith(".a")}
        b = {n: t for n, t in tests.items() if n.endswith(".b")}
        self.assertEqual(len(a) + len(b), len(tests))
        self.assertTrue(all("ENVIRONMENT [==[GTEST_OUTPUT" in props and "V=1]==]" in props for _, props in a.values()))
        self.assertTrue(all("V=2]==]" in props for _, props in b.values()))
        # Variant a has no times of its own: every case alone, with the
        # program's cost.
        self.assertEqual(len(a), 14)
        self.assertTrue(all("COST 9" in props for _, props in a.values()))
        # Variant b: Case1 is its only quick case, a part of one case: a
        # test under the case's name, ordered by ctest's own timings.
        self.assertEqual(len(b), 14)
        self.assertEqual(tests["Quick.Case1.b"][0], "Quick.Case1")
        self.assertIn("COST 9", tests["Quick.Case1.b"][1])

    def test_a_program_that_cannot_list_stops_the_build(self):
        with tempfile.TemporaryDirectory() as folder:
            program = os.path.join(folder, "broken")
            with open(program, "w") as out:
                out.write("#!/bin/sh\necho cannot start >&2\nexit 1\n")
            os.chmod(program, 0o755)
            open(os.path.join(folder, "costs.txt"), "w").close()
            run = subprocess.run([CMAKE, f"-DPROGRAM={program}", f"-DOUTPUT={folder}/t.cmake",
                                  f"-DCOSTS={folder}/costs.txt", f"-DRESULTS={folder}", f"-DWORKDIR={folder}",
                                  "-DLABEL=x", "-DTIMEOUT=1", "-P", TEST_LIST], capture_output=True, text=True)
            self.assertNotEqual(run.returncode, 0)
            self.assertIn("cannot start", run.stderr)
            self.assertFalse(os.path.exists(f"{folder}/t.cmake"))


def result_file(cases):
    """A GoogleTest result file: cases as (name, "ok" | "failed" | "skipped")."""
    rows = []
    for name, how in cases:
        inner = {"ok": "", "failed": '<failure message="x"/>', "skipped": '<skipped message="y"/>'}[how]
        result = "skipped" if how == "skipped" else "completed"
        rows.append(f'<testcase name="{name}" status="run" result="{result}" time="0.1">{inner}</testcase>')
    return ('<?xml version="1.0"?><testsuites><testsuite name="S">' + "".join(rows) +
            "</testsuite></testsuites>")


class Summary(unittest.TestCase):
    def summary(self, ctest, results):
        """ctest: (name, "run" | "fail" | "notrun" | "missing"); results: {name: result file text}.
        The JUnit rows are as ctest 3.25 writes them."""
        with tempfile.TemporaryDirectory() as build:
            os.mkdir(os.path.join(build, "test-results"))
            for name, text in results.items():
                with open(os.path.join(build, "test-results", name.replace("/", "%") + ".xml"), "w") as out:
                    out.write(text)
            rows = []
            for name, status in ctest:
                inner = {"run": "", "fail": '<failure message=""/>',
                         "notrun": '<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>',
                         "missing": '<skipped message="Unable to find executable"/>'}[status]
                status = "notrun" if status == "missing" else status
                rows.append(f'<testcase name="{name}" classname="{name}" time="1" status="{status}">{inner}</testcase>')
            junit = os.path.join(build, "junit.xml")
            with open(junit, "w") as out:
                out.write('<?xml version="1.0"?><testsuite tests="%d">%s</testsuite>' % (len(rows), "".join(rows)))
            return subprocess.run([sys.executable, SUMMARY, build, junit], capture_output=True, text=True,
                                  check=True).stdout.strip()

    def test_cases_are_counted_from_the_result_files(self):
        line = self.summary(
            [("p.part1", "run"), ("Values/P.Case/0", "run"), ("Alone.Skips", "notrun")],
            {"p.part1": result_file([("a", "ok"), ("b", "ok"), ("c", "skipped")]),
             "Values/P.Case/0": result_file([("Case/0", "ok")]),
             "Alone.Skips": result_file([("Skips", "skipped")])})
        self.assertEqual(line, "tests: 3 passed, 0 failed, 2 skipped")

    def test_a_run_that_failed_beyond_its_cases_counts_once_more(self):
        line = self.summary([("p.part1", "fail"), ("q.part1", "fail")],
                            {"p.part1": result_file([("a", "ok"), ("b", "ok")]),
                             "q.part1": result_file([("a", "failed"), ("b", "ok")])})
        # p's cases passed but the process failed (a leak found at exit);
        # q's failure is its case's.
        self.assertEqual(line, "tests: 3 passed, 2 failed, 0 skipped")

    def test_runs_without_a_result_file_count_as_ctest_saw_them(self):
        line = self.summary([("crashed.part1", "fail"), ("script_check", "run"), ("stale", "notrun")], {})
        self.assertEqual(line, "tests: 1 passed, 1 failed, 1 skipped")

    def test_a_program_that_was_not_built_is_a_failure_not_a_skip(self):
        # ctest marks it "notrun" as it marks a skip, and counts it failed.
        line = self.summary([("prog_NOT_BUILT", "missing"), ("p.part1", "run")],
                            {"p.part1": result_file([("a", "ok")])})
        self.assertEqual(line, "tests: 1 passed, 1 failed, 0 skipped")


if __name__ == "__main__":
    unittest.main()
