#!/usr/bin/env python3
"""The Python module's cost per call beside the C library's, and its scaling on threads.

    /usr/bin/python3 bench/python_calls.py [BUILD_DIR] [TEXTS]     (defaults: build, 10000)

BUILD_DIR is a CMake build tree with the module (python/) and the benchmarks
(bench/ruskod_library_calls, built when Google Benchmark is found). The texts
are those of bench/batch.sh: 200 B to 4 KiB of the prose under tests/data,
cut at line ends, a quarter in each code page. Prints the best of several
rounds, in nanoseconds a call: the C library called from C, the module,
and the difference, which is what the binding costs; then restore() over all
the texts on 1 to 8 threads.
"""
import os
import random
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
build = Path(sys.argv[1] if len(sys.argv) > 1 else "build").resolve()
count = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
sys.path.insert(0, str(build / "python"))
import ruskod  # noqa: E402

sys.path.insert(0, str(ROOT / "python" / "tests"))
from support import russian_lines  # noqa: E402  the golden texts' lines all four pages hold

ROUNDS = 7
PAGES = ["cp866", "koi8_r", "cp1251", "iso8859_5"]


def make_texts():
    lines = russian_lines()
    chance = random.Random(866)
    texts = []
    for i in range(count):
        size, start = chance.randint(200, 4096), chance.randrange(len(lines))
        text = ""
        while len(text) < size:
            text += lines[start % len(lines)]
            start += 1
        texts.append(text[:size].encode(PAGES[i % 4]))
    return texts


def per_call(function, texts):
    best = float("inf")
    for _ in range(ROUNDS):
        start = time.perf_counter_ns()
        for text in texts:
            function(text)
        best = min(best, (time.perf_counter_ns() - start) / len(texts))
    return best


def library(texts, threads=()):
    """ruskod_library_calls's figures: its cost a call, and with `threads`, its wall time on each number of them."""
    with tempfile.NamedTemporaryFile(suffix=".texts") as file:
        for text in texts:
            file.write(len(text).to_bytes(4, "little") + text)
        file.flush()
        if threads:
            return [library_run(file.name, str(number))["restore_threads"] / 1e9 for number in threads]
        return library_run(file.name)


def library_run(*arguments):
    done = subprocess.run([str(build / "bench" / "ruskod_library_calls"), arguments[0], str(ROUNDS), *arguments[1:]],
                          capture_output=True, text=True, check=True)
    return {name: float(value) for name, value in (line.split() for line in done.stdout.splitlines())}


def main():
    texts = make_texts()
    print(f"{len(texts)} texts of 200 B to 4 KiB, {sum(map(len, texts)) / len(texts):.0f} B on average; "
          f"ruskod {ruskod.__version__}, Python {sys.version.split()[0]}")
    c_side = library(texts)
    c_side["detect, empty text"] = float(library([b""] * 100000)["detect"])
    rows = [("detect", ruskod.detect, texts), ("restore", ruskod.restore, texts),
            ("detect, empty text", ruskod.detect, [b""] * 100000)]
    print(f"{'ns a call':<20} {'C library':>10} {'module':>10} {'binding':>10}")
    for name, function, inputs in rows:
        module = per_call(function, inputs)
        print(f"{name:<20} {c_side[name]:>10.0f} {module:>10.0f} {module - c_side[name]:>10.0f}")

    print(f"\nrestore() over the {len(texts)} texts on threads (best of {ROUNDS}), beside the C library's calls "
          "on as many threads:")
    counts = (1, 2, 4, 8)
    c_walls = library(texts, counts)
    single = None
    for threads, c_wall in zip(counts, c_walls):
        shares = [texts[k::threads] for k in range(threads)]
        best = float("inf")
        with ThreadPoolExecutor(max_workers=threads) as pool:
            for _ in range(ROUNDS):
                start = time.perf_counter()
                list(pool.map(lambda share: [ruskod.restore(text) for text in share], shares))
                best = min(best, time.perf_counter() - start)
        single = single or best
        print(f"{threads} thread{'s' if threads > 1 else ' '}  module {best * 1000:7.1f} ms  "
              f"{len(texts) / best:7.0f} texts/s  x{single / best:.2f}   "
              f"C {c_wall * 1000:7.1f} ms  {len(texts) / c_wall:7.0f} texts/s  x{c_walls[0] / c_wall:.2f}")


main()
