#!/usr/bin/env python3
"""The same document work as bench_json's round trip (parse, one path read,
write compact text in insertion order), done with Python's json module, for a
side by side comparison.

Usage: python_json.py FOLDER OUT_JSON [REPEATS]
FOLDER holds cases.json ([{"name", "file", "keys"}, ...]) and the files it
names; OUT_JSON receives {"case": {"median", "low", "high", "cpu_median",
"cpu_low", "cpu_high"} milliseconds, ...}: wall-clock time and the process's
CPU time of each run (the machine may be shared; CPU time shows the work).
"""
import json
import statistics
import sys
import time


def round_trip(text, keys):
    doc = json.loads(text)
    value = doc
    for key in keys:
        value = value[key]
    out = json.dumps(doc, ensure_ascii=False, separators=(",", ":"))
    return value, out


def main():
    folder, out_file = sys.argv[1], sys.argv[2]
    repeats = int(sys.argv[3]) if len(sys.argv) > 3 else 15
    with open(f"{folder}/cases.json", encoding="utf-8") as f:
        cases = json.load(f)
    results = {}
    for case in cases:
        with open(f"{folder}/{case['file']}", encoding="utf-8") as f:
            text = f.read()
        round_trip(text, case["keys"])  # warm-up
        times, cpu = [], []
        for _ in range(repeats):
            start, start_cpu = time.perf_counter(), time.process_time()
            round_trip(text, case["keys"])
            times.append((time.perf_counter() - start) * 1000.0)
            cpu.append((time.process_time() - start_cpu) * 1000.0)
        results[case["name"]] = {"median": statistics.median(times), "low": min(times), "high": max(times),
                                 "cpu_median": statistics.median(cpu), "cpu_low": min(cpu), "cpu_high": max(cpu)}
    with open(out_file, "w") as f:
        json.dump(results, f)


if __name__ == "__main__":
    main()
