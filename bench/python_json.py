#!/usr/bin/env python3
"""The same document work as bench_json's round trip (parse, one path read,
write compact text in insertion order), done with Python's json module and,
where the interpreter has it, orjson, for a side by side comparison.

Usage: python_json.py FOLDER OUT_JSON [REPEATS]
FOLDER holds cases.json ([{"name", "file", "keys"}, ...]) and the files it
names; OUT_JSON receives {"case": {"json": FIGURES, "orjson": FIGURES}, ...}
where FIGURES is {"median", "low", "high", "cpu_median", "cpu_low",
"cpu_high"} in milliseconds: wall-clock time and the process's CPU time of
each run (the machine may be shared; CPU time shows the work).
"""
import json
import statistics
import sys
import time

try:
    import orjson
except ImportError:
    orjson = None


def with_json(text, keys):
    doc = json.loads(text)
    value = doc
    for key in keys:
        value = value[key]
    out = json.dumps(doc, ensure_ascii=False, separators=(",", ":"))
    return value, out


def with_orjson(data, keys):
    # orjson reads and writes UTF-8 bytes, compact and unescaped by default.
    doc = orjson.loads(data)
    value = doc
    for key in keys:
        value = value[key]
    out = orjson.dumps(doc)
    return value, out


def measure(work, text, keys, repeats):
    work(text, keys)  # warm-up
    times, cpu = [], []
    for _ in range(repeats):
        start, start_cpu = time.perf_counter(), time.process_time()
        work(text, keys)
        times.append((time.perf_counter() - start) * 1000.0)
        cpu.append((time.process_time() - start_cpu) * 1000.0)
    return {"median": statistics.median(times), "low": min(times), "high": max(times),
            "cpu_median": statistics.median(cpu), "cpu_low": min(cpu), "cpu_high": max(cpu)}


def main():
    folder, out_file = sys.argv[1], sys.argv[2]
    repeats = int(sys.argv[3]) if len(sys.argv) > 3 else 15
    with open(f"{folder}/cases.json", encoding="utf-8") as f:
        cases = json.load(f)
    results = {}
    for case in cases:
        with open(f"{folder}/{case['file']}", "rb") as f:
            data = f.read()
        sides = {"json": measure(with_json, data.decode("utf-8"), case["keys"], repeats)}
        if orjson is not None:
            sides["orjson"] = measure(with_orjson, data, case["keys"], repeats)
        results[case["name"]] = sides
    with open(out_file, "w") as f:
        json.dump(results, f)


if __name__ == "__main__":
    main()
