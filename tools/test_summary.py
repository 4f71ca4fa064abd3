#!/usr/bin/env python3
"""Counts the test cases of a run from GoogleTest's XML reports, one a program.

    test_summary.py DIR

prints one line: "431 tests: 429 passed, 2 skipped (Suite.Case: why; ...)", or
with failures "3 failed (Suite.Case, ...)" among them. A skipped case is counted
apart from the passed ones and named with the reason it gave. Exit status 1 when
DIR holds no report.
"""
import pathlib
import sys
import xml.etree.ElementTree as ElementTree


def reason_of(skipped):
    text = skipped.get("message") or skipped.text or ""
    lines = [line.strip() for line in text.splitlines() if line.strip()]
    # GoogleTest puts "file:line" first, then what the test said.
    return lines[-1] if lines else "no reason given"


def main():
    reports = sorted(pathlib.Path(sys.argv[1]).glob("*.xml"))
    if not reports:
        print(f"no test reports in {sys.argv[1]}")
        return 1
    passed, failed, skipped = 0, [], []
    for report in reports:
        for case in ElementTree.parse(report).getroot().iter("testcase"):
            name = f"{case.get('classname')}.{case.get('name')}"
            if case.get("status") == "notrun":
                continue
            if case.find("failure") is not None:
                failed.append(name)
            elif case.get("result") == "skipped" or case.find("skipped") is not None:
                skipped.append(f"{name}: {reason_of(case.find('skipped'))}")
            else:
                passed += 1
    total = passed + len(failed) + len(skipped)
    line = f"{total} tests: {passed} passed, {len(skipped)} skipped"
    if skipped:
        line += " (" + "; ".join(skipped) + ")"
    if failed:
        line += f", {len(failed)} failed ({', '.join(failed)})"
    print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
