#!/usr/bin/env python3
"""Times of the scale-out recipes of docs/scale-out.md on one machine, beside xargs -P.

    /usr/bin/python3 bench/scale_out.py [BUILD_DIR] [FILES] [JOBS]     (defaults: build, 10000, 6)

Makes FILES files in nested directories (the tree the recipes' tests use:
200 B to 4 KiB of Russian prose in the four code pages, some UTF-8, binary,
ASCII and empty ones), then runs each recipe with JOBS workers and prints
the best of three wall times: the command under xargs -P and under GNU
parallel (in place, on a fresh copy each time), `cp -r` of the tree (what
writing a new tree costs at least), examples/dask_restore.py
(to an output tree) with its own LocalCluster, and on a cluster already
running, with the default batches of 200 files and (up to 20,000 files)
with one file a task.
"""
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
build = Path(sys.argv[1] if len(sys.argv) > 1 else "build").resolve()
count = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
jobs = int(sys.argv[3]) if len(sys.argv) > 3 else 6
sys.path[:0] = [str(build / "python"), str(ROOT / "python" / "tests")]
import support  # noqa: E402
from dask.distributed import LocalCluster  # noqa: E402

ruskod = str(build / "ruskod")
script = str(ROOT / "examples" / "dask_restore.py")
environment = {"PYTHONPATH": str(build / "python"), "PATH": "/usr/bin:/bin"}


def best_of_three(prepare, command):
    best = float("inf")
    for _ in range(3):
        prepare()
        start = time.perf_counter()
        subprocess.run(command, shell=True, check=True, env=environment, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        best = min(best, time.perf_counter() - start)
    return best


def main():
    with tempfile.TemporaryDirectory() as scratch:
        scratch = Path(scratch)
        source, work, out = scratch / "in", scratch / "work", scratch / "out"
        support.make_tree(source, count)
        size = sum(path.stat().st_size for path in source.rglob("*") if path.is_file())

        def fresh_copy():
            shutil.rmtree(work, ignore_errors=True)
            shutil.copytree(source, work)

        def fresh_output():
            shutil.rmtree(out, ignore_errors=True)

        rows = [
        ("cp -r (the floor of writing a new tree)", fresh_output, f"cp -r {source} {out}"),
            (f"find | xargs -0 -P {jobs} -n 100 ruskod -q", fresh_copy,
             f"find {work} -type f -print0 | xargs -0 -P {jobs} -n 100 {ruskod} -q"),
            (f"find | parallel -0 -X -j {jobs} ruskod -q", fresh_copy,
             f"find {work} -type f -print0 | parallel -0 -X -j {jobs} {ruskod} -q"),
            (f"dask_restore.py --workers {jobs} (its own LocalCluster)", fresh_output,
             f"{sys.executable} {script} --workers {jobs} {source} {out}"),
        ]
        print(f"{count} files, {size / 1e6:.1f} MB, {jobs} workers; best of three wall times")
        for label, prepare, command in rows:
            print(f"{label:<58} {best_of_three(prepare, command):7.2f} s")
        with LocalCluster(n_workers=jobs, threads_per_worker=1, dashboard_address=None) as cluster:
            # One file a task only on a small tree: it takes some 25 times longer.
            for batch in (200, 1) if count <= 20000 else (200,):
                label = f"dask_restore.py --scheduler ADDRESS --batch {batch} (running cluster)"
                command = f"{sys.executable} {script} --scheduler {cluster.scheduler_address} --batch {batch} {source} {out}"
                print(f"{label:<58} {best_of_three(fresh_output, command):7.2f} s")


# The LocalCluster's workers are started afresh and import this script again.
if __name__ == "__main__":
    main()
