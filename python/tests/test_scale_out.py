# The two scale-out recipes of docs/scale-out.md on a tree of generated files:
# examples/dask_restore.py on a LocalCluster of two worker processes, and the
# command under GNU parallel; every output is checked against `ruskod -o -`.
import collections
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from support import command_environment, expected_record, make_tree, run_command

SCRIPT = Path(__file__).resolve().parents[2] / "examples" / "dask_restore.py"
OUTCOMES = {"chain found": "converted", "no recoding needed": "unchanged", "no Russian text": "unchanged",
            "UTF-8 text": "UTF-8", "binary data": "binary"}


@pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")
def test_dask_recipe_restores_every_file_as_the_command_does(ruskod_binary, tmp_path):
    distributed = pytest.importorskip("dask.distributed", reason="dask is missing (Debian: python3-distributed)")
    source, dest = tmp_path / "in", tmp_path / "out"
    paths = make_tree(source, 300)
    # A file of several of the script's blocks, each converted on its own.
    paths.append(source / "d1" / "large.txt")
    paths[-1].write_bytes(b"".join(path.read_bytes() for path in paths[4:20]) * 200)
    assert paths[-1].stat().st_size > (5 << 20) // 2
    originals = [path.read_bytes() for path in paths]
    (source / "d0" / "dangling.txt").symlink_to(tmp_path / "nowhere")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, dashboard_address=None) as cluster:
        done = subprocess.run(
            [sys.executable, str(SCRIPT), "--scheduler", cluster.scheduler_address, "--batch", "40", source, dest],
            capture_output=True, text=True, timeout=300)
    assert done.returncode == 1, done.stderr
    assert "dask_restore.py: d0/dangling.txt: FileNotFoundError" in done.stderr

    answers = run_command(ruskod_binary, paths)
    counts = collections.Counter()
    for path, original, (output, report) in zip(paths, originals, answers):
        assert (dest / path.relative_to(source)).read_bytes() == output, path
        assert path.read_bytes() == original, path
        counts[OUTCOMES[expected_record(report)[0]]] += 1
    expected = f"files: {len(paths) + 1}  converted: {counts['converted']}  unchanged: {counts['unchanged']}  " \
               f"UTF-8: {counts['UTF-8']}  binary: {counts['binary']}  errors: 1"
    assert done.stdout.splitlines() == [expected]
    assert min(counts.values()) > 0, counts


def test_dask_recipe_refuses_an_output_tree_inside_its_input(tmp_path):
    pytest.importorskip("dask.distributed", reason="dask is missing (Debian: python3-distributed)")
    make_tree(tmp_path, 3)
    done = subprocess.run([sys.executable, str(SCRIPT), tmp_path, tmp_path / "out"], capture_output=True, text=True)
    assert done.returncode == 2 and "DEST and SOURCE must lie outside each other" in done.stderr
    assert not (tmp_path / "out").exists()


@pytest.mark.skipif(shutil.which("parallel") is None, reason="GNU parallel is missing (Debian: parallel)")
@pytest.mark.parametrize("jobs", [["-j", "2"], ["--sshlogin", "2/:"]], ids=["local", "sshlogin"])
def test_parallel_recipe_converts_every_file_in_place_as_the_command_does(ruskod_binary, tmp_path, jobs):
    # "--sshlogin :" is this machine without ssh: the form of the command that spreads over machines.
    paths = make_tree(tmp_path / "in", 200)
    answers = run_command(ruskod_binary, paths)
    work = tmp_path / "work"
    shutil.copytree(tmp_path / "in", work)
    find = subprocess.Popen(["find", work, "-type", "f", "-print0"], stdout=subprocess.PIPE)
    done = subprocess.run(["parallel", "-0", "-X", *jobs, ruskod_binary, "-q"], stdin=find.stdout,
                          capture_output=True, text=True, timeout=300, env=command_environment())
    assert find.wait() == 0 and done.returncode == 0, done.stderr
    # One banner a run of the command, and nothing else; more than one run.
    banners = done.stderr.splitlines()
    assert len(banners) >= 2 and len(set(banners)) == 1, done.stderr
    for path, (output, _) in zip(paths, answers):
        assert (work / path.relative_to(tmp_path / "in")).read_bytes() == output, path
