#!/usr/bin/env python3
"""Instructions per statement of the database layer benchmarks, counted by
callgrind: steadier than time on a shared machine.

    bench/count_instructions.py build/release/bench/trelvik_bench_db_layer

Counts only inside the out-of-line statement functions of the benchmark
(Select*, Insert*), so setup and the benchmark loop are left out.
"""
import re
import subprocess
import sys
import tempfile


def main():
    binary = sys.argv[1]
    with tempfile.NamedTemporaryFile(suffix=".callgrind") as out:
        subprocess.run(
            ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out.name,
             "--toggle-collect=trelvik::(anonymous namespace)::Select*",
             "--toggle-collect=trelvik::(anonymous namespace)::Insert*",
             binary, "--benchmark_min_time=0.05"],
            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        names, calls, cost = {}, {}, {}
        callee, want_cost = None, False
        for line in open(out.name, encoding="utf-8", errors="replace"):
            line = line.rstrip("\n")
            m = re.match(r"^(fn|cfn)=\((\d+)\)(?: (.*))?$", line)
            if m:
                kind, ident, name = m.groups()
                if name:
                    names[ident] = name
                if kind == "cfn":
                    callee = ident
                continue
            m = re.match(r"^calls=(\d+)", line)
            if m and callee:
                calls[callee] = calls.get(callee, 0) + int(m.group(1))
                want_cost = True
                continue
            if want_cost:
                cost[callee] = cost.get(callee, 0) + int(line.split()[1])
                want_cost = False
    rows = {}
    for ident, n in calls.items():
        m = re.search(r"namespace\)::((?:Select|Insert)\w*)\(", names.get(ident, ""))
        if m:
            rows[m.group(1)] = cost[ident] / n
    for raw in sorted(k for k in rows if k.endswith("Raw")):
        kind = raw[: -len("Raw")]
        for name in sorted(k for k in rows if k.startswith(kind)):
            print(f"{name:22s} {rows[name]:8.0f} Ir  {rows[name] / rows[raw]:5.2f}x raw")


if __name__ == "__main__":
    main()
