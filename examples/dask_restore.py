#!/usr/bin/env python3
"""Restore every file of a tree to CP866 with the ruskod module, on a Dask cluster.

    dask_restore.py [--scheduler ADDRESS | --workers N] [--depth N] [--batch N] SOURCE DEST

Walks SOURCE, hands the files out to the workers in batches, and writes each
file's converted bytes to the same place under DEST; SOURCE is only read.
The bytes are those `ruskod -n DEPTH -o - FILE` writes: converted when a
chain is found, copied as they are otherwise. Ends with a summary of the
outcomes, the files that failed on standard error, and status 1 if any did.

Without --scheduler it starts a LocalCluster of --workers processes on this
machine. With it, it uses the cluster whose scheduler is at ADDRESS
(`dask-scheduler` on one machine, `dask-worker ADDRESS` on the others); then
SOURCE and DEST must be the same paths on every worker, on a shared file
system, and every worker needs the ruskod module installed.
"""

import argparse
import collections
import contextlib
import os
import sys

import ruskod

BLOCK = 1 << 20  # bytes read at a time: detection needs the first 25,000, a large file is never held whole
OUTCOMES = {
    "chain found": "converted",
    "no recoding needed": "unchanged",
    "no Russian text": "unchanged",
    "UTF-8 text": "UTF-8",
    "binary data": "binary",
}


def restore_file(source, target, depth):
    """Writes `source` restored to `target` and returns the detection's result."""
    with open(source, "rb") as reader, open(target, "wb") as writer:
        block = reader.read(BLOCK)
        detection = ruskod.detect(block, depth)
        while block:
            writer.write(ruskod.convert(block, detection))
            block = reader.read(BLOCK)
    return detection.result


def restore_batch(names, source, dest, depth):
    """Restores the files `names` (relative to `source`) into `dest`: a list of (name, result, error)."""
    outcomes = []
    made = set()
    for name in names:
        target = os.path.join(dest, name)
        try:
            directory = os.path.dirname(target)
            if directory not in made:
                os.makedirs(directory, exist_ok=True)
                made.add(directory)
            outcomes.append((name, restore_file(os.path.join(source, name), target, depth), None))
        except Exception as error:  # one file's failure is reported, and the batch goes on
            outcomes.append((name, None, f"{type(error).__name__}: {error}"))
    return outcomes


def walk(source):
    """The files under `source`, relative to it, in a stable order."""
    for directory, subdirectories, files in os.walk(source):
        subdirectories.sort()
        for file in sorted(files):
            yield os.path.relpath(os.path.join(directory, file), source)


def batches(names, size):
    batch = []
    for name in names:
        batch.append(name)
        if len(batch) == size:
            yield batch
            batch = []
    if batch:
        yield batch


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("source", metavar="SOURCE", help="the tree to read")
    parser.add_argument("dest", metavar="DEST", help="the tree to write, outside SOURCE")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--scheduler", metavar="ADDRESS", help="the address of a running scheduler, tcp://host:8786")
    where.add_argument("--workers", type=int, default=os.cpu_count(), help="processes of a LocalCluster (all cores)")
    parser.add_argument("--depth", type=int, default=2, help="the longest chain tried, 1 to 10 (2)")
    parser.add_argument("--batch", type=int, default=200, help="files a task (200)")
    args = parser.parse_args(argv)

    source, dest = os.path.abspath(args.source), os.path.abspath(args.dest)
    if os.path.commonpath([source, dest]) in (source, dest):
        parser.error("DEST and SOURCE must lie outside each other")
    if not os.path.isdir(source):
        parser.error(f"{args.source} is not a directory")
    if not 1 <= args.depth <= 10 or args.batch < 1:
        parser.error("--depth is from 1 to 10, --batch at least 1")

    from dask.distributed import Client, LocalCluster, as_completed

    if args.scheduler:
        cluster = contextlib.nullcontext(args.scheduler)
    else:
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, dashboard_address=None)
    with cluster as where, Client(where) as client:
        tasks = [
            client.submit(restore_batch, batch, source, dest, args.depth, pure=False)
            for batch in batches(walk(source), args.batch)
        ]
        counts = collections.Counter()
        failed = []
        for task in as_completed(tasks):
            for name, result, error in task.result():
                if error is None:
                    counts[OUTCOMES.get(result, result)] += 1
                else:
                    counts["errors"] += 1
                    failed.append(f"{name}: {error}")
            task.release()

    for line in sorted(failed):
        print(f"dask_restore.py: {line}", file=sys.stderr)
    outcomes = ["converted", "unchanged", "UTF-8", "binary", "errors"]
    outcomes += sorted(set(counts) - set(outcomes))
    print(f"files: {sum(counts.values())}  " + "  ".join(f"{outcome}: {counts[outcome]}" for outcome in outcomes))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
