#!/usr/bin/env python3
"""The table of bench/crowd_rows_bench.cpp's rows from its JSON output.

    crowd_rows_table.py [LABEL=]RUN.json ...

One line a row and run (the runs of a row side by side, in the order
given): what each working client got beside the crowd; "(N in time)" when
fewer of the answers 200 came within the client's bound.
"""
import json
import sys


def ms(value):
    return "%.0f" % value if value >= 100 else "%.1f" % value


def served(c, name):
    text = "%d of %d" % (c[name + "_served"], c[name + "_asked"])
    if c[name + "_in_time"] < c[name + "_served"]:
        text += " (%d in time)" % c[name + "_in_time"]
    return text + "; %s / %s ms" % (ms(c[name + "_median_ms"]), ms(c[name + "_worst_ms"]))


def line(label, c):
    move = "%d, %.1f s" % (c["move_status"], c["move_ms"] / 1000)
    if c["move_status"] != 200:
        move = ("none" if c["move_status"] == 0 else "%d" % c["move_status"]) + \
            ", %.1f s" % (c["move_ms"] / 1000)
        listed = "not asked"
    elif c["list_whole"]:
        listed = "whole, %.1f s" % (c["list_ms"] / 1000)
    else:
        listed = "cut at %s B, %.1f s" % (format(int(c["list_bytes"]), ","), c["list_ms"] / 1000)
    login = "%d of %d; %s / %s ms" % (
        c["login_served"], c["login_asked"], ms(c["login_median_ms"]), ms(c["login_worst_ms"]))
    if "first_login_asked" in c:
        login += "; first logins " + served(c, "first_login")
    if "login_sessions" in c:
        login += "; in time %d, sessions written %d" % (c["login_in_time"], c["login_sessions"])
    crowd = "200: %d, 401: %d, 503: %d, other: %d; reopened %d" % (
        c["crowd_200"], c["crowd_401"], c["crowd_503"], c["crowd_other"], c["crowd_reopened"])
    if not any(c[k] for k in ("crowd_200", "crowd_401", "crowd_503", "crowd_other",
                              "crowd_reopened")):
        crowd = "-"
    if "writes_200" in c:
        crowd = "%d of 1,000 writes answered 200 (%d 503, %d closed unanswered), " \
            "drained %.2f s after the lock" % (
                c["writes_200"], c["writes_503"], c["writes_unanswered"], c["drain_s"])
    lookups = served(c, "lookup")
    if "kept_asked" in c:
        lookups += "; on the kept connection " + served(c, "kept")
    return "| %s | %s | %s | %s | %s | %s | %s |" % (
        label, served(c, "newcomer"), lookups, move, listed, login, crowd)


def main():
    runs = []
    for argument in sys.argv[1:]:
        label, _, path = argument.rpartition("=")
        with open(path) as f:
            rows = {}
            for b in json.load(f)["benchmarks"]:
                rows[b["name"].split("/")[1]] = b
        runs.append((label, rows))
    names = []
    for _, rows in runs:
        names += [n for n in rows if n not in names]
    print("| crowd | newcomer: served of asked; median / worst | terminal's look-ups anew: "
          "served of asked; median / worst | handheld's 2 KB move | then its 1 MB list | "
          "operator's logins: 200 of asked; median / worst | the crowd's answers |")
    print("|---|---|---|---|---|---|---|")
    for name in names:
        for label, rows in runs:
            if name in rows:
                title = name + (", " + label if label else "")
                print(line(title, rows[name]))


main()
