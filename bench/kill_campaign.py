#!/usr/bin/env python3
"""A kill -9 campaign against the in-place rewrite and its resume record (not part of ctest).

Each trial makes a file of 5 KB to 64 MiB (sizes spread evenly on a log scale) of Russian text
of our own in one of several chains of code pages, converts a copy of it with one uninterrupted
run, then kills in-place runs of the file with SIGKILL at random moments (a random time into the
run, or once its record names a range that reaches a random share of it), one to three in a row
(a kill of a run that itself resumed the file counts as a kill during a resumed run), and lets a
last run finish it. Every trial must end byte for byte as the uninterrupted run ended, with every
run after a kill either resuming the file or finding no record, and never refusing it.

Usage: bench/kill_campaign.py BINARY [--trials N] [--jobs J] [--seed S] [--work DIR]
Prints one line a failed trial, then the figures of the campaign.
"""
import argparse
import concurrent.futures
import math
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

RECORD = "user.ruskod.partial"

# Sentences of our own, in Unicode: the files are made of them in a random order.
SENTENCES = [
    "Над старой мельницей кружили галки, и ветер гнал по пруду мелкую рябь.",
    "Почтальон оставил у калитки тяжёлую посылку, перевязанную бечёвкой.",
    "К вечеру дождь утих, и на мокрых крышах заиграли последние лучи солнца.",
    "Мальчишки строили плот из досок, найденных за сараем, и спорили о парусе.",
    "В библиотеке пахло пылью и клеем, а часы на стене отставали на четверть часа.",
    "Сосед чинил забор и напевал песню, слов которой никто уже не помнил.",
    "На рынке продавали мёд, солёные грузди и вязаные носки из овечьей шерсти.",
    "Учительница раздала тетради и попросила написать о самом длинном дне лета.",
    "Поезд опаздывал, и пассажиры грелись чаем из термосов на холодной платформе.",
    "Щенок выбежал во двор, увидел снег впервые и долго не решался ступить на него.",
]

# How the files are spelled: the Python codecs the text goes through, as a file that was read
# in one code page and written in another would be; the last one names the bytes on disk.
CHAINS = [
    ("koi8_r",),
    ("cp1251",),
    ("iso8859_5",),
    ("cp866", "koi8_r", "cp1251"),
    ("cp1251", "koi8_r", "cp866"),
    ("cp866", "cp1251", "koi8_r"),
]


def spelled(text, chain):
    data = text.encode(chain[0], errors="replace")
    for read_as, write_as in zip(chain[1::2], chain[2::2]):
        data = data.decode(read_as, errors="replace").encode(write_as, errors="replace")
    return data


def make_text(rng, size, chain):
    paragraph = []
    while sum(len(s) + 1 for s in paragraph) < 4000:
        paragraph.append(rng.choice(SENTENCES))
    unit = spelled(" ".join(paragraph) + "\n", chain)
    data = (unit * (size // len(unit) + 1))[:size]
    return data


def has_record(path):
    try:
        os.getxattr(path, RECORD)
        return True
    except OSError:
        return False


def end_of(path):
    """Where the range that the record on `path` names ends; None without one."""
    try:
        fields = os.getxattr(path, RECORD).split()
        return int(fields[4])
    except (OSError, IndexError, ValueError):
        return None


class Run:
    """A run of the binary, started stopped so that the time of its kill does not count the start
    of the Python side, then let go."""

    def __init__(self, binary, path):
        self.pid = os.fork()
        if self.pid == 0:
            null = os.open(os.devnull, os.O_RDWR)
            for descriptor in (0, 1, 2):
                os.dup2(null, descriptor)
            os.kill(os.getpid(), signal.SIGSTOP)
            os.execv(binary, [binary, "-q", path])
        os.waitpid(self.pid, os.WUNTRACED)
        self.returncode = None
        os.kill(self.pid, signal.SIGCONT)

    def poll(self):
        if self.returncode is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                self.returncode = os.waitstatus_to_exitcode(status)
        return self.returncode

    def wait(self):
        if self.returncode is None:
            self.returncode = os.waitstatus_to_exitcode(os.waitpid(self.pid, 0)[1])
        return self.returncode

    def kill(self):
        os.kill(self.pid, signal.SIGKILL)
        return self.wait()


def wait_for_kill(rng, run, path, size, took):
    """Waits for the moment of the kill: a random time into the run, or, as often, until the record
    names a range that reaches a random share of the file, and a few microseconds more."""
    if rng.random() < 0.5:
        time.sleep(rng.uniform(0, took * 1.2))
        return
    share = rng.random() * size
    while run.poll() is None:
        end = end_of(path)
        if end is not None and end >= share:
            break
    until = time.perf_counter() + rng.uniform(0, 300e-6)
    while time.perf_counter() < until:
        pass


def trial(binary, work, number, seed):
    rng = random.Random(seed * 1000003 + number)
    size = int(math.exp(rng.uniform(math.log(5000), math.log(64 << 20))))
    chain = rng.choice(CHAINS)
    data = make_text(rng, size, chain)
    directory = os.path.join(work, "t%05d" % number)
    os.makedirs(directory)
    reference = os.path.join(directory, "reference")
    target = os.path.join(directory, "file")
    with open(reference, "wb") as out:
        out.write(data)
    with open(target, "wb") as out:
        out.write(data)
    began = time.monotonic()
    status = Run(binary, reference).wait()
    took = time.monotonic() - began
    outcome = {"size": size, "chain": "/".join(chain), "kills": 0, "resumed_kills": 0, "late": 0,
               "resumed_runs": 0, "failure": None}
    if status != 0:
        outcome["failure"] = "the uninterrupted run ended with status %d" % status
        return outcome
    for _ in range(rng.randint(1, 3)):
        resuming = has_record(target)
        run = Run(binary, target)
        wait_for_kill(rng, run, target, size, took)
        if run.poll() is None and run.kill() == -signal.SIGKILL:
            outcome["kills"] += 1
            outcome["resumed_kills"] += resuming
            continue
        if run.returncode != 0:
            outcome["failure"] = "a run after a kill ended with exit code %d (negative: by a signal)" % run.returncode
            return outcome
        outcome["late"] += 1
    last = subprocess.run([binary, target], stdin=subprocess.DEVNULL, capture_output=True)
    errors = last.stderr.decode(errors="replace")
    outcome["resumed_runs"] = int(": resuming after the first " in errors)
    with open(target, "rb") as got, open(reference, "rb") as wanted:
        same = got.read() == wanted.read()
    if last.returncode != 0:
        outcome["failure"] = "the last run ended with status %d: %s" % (last.returncode, errors)
    elif not same:
        outcome["failure"] = "the file differs from the uninterrupted run's"
    elif has_record(target):
        outcome["failure"] = "a record was left on the finished file"
    shutil.rmtree(directory)
    return outcome


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("binary")
    parser.add_argument("--trials", type=int, default=300)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--work", default=None)
    arguments = parser.parse_args()
    binary = os.path.abspath(arguments.binary)
    work = arguments.work or tempfile.mkdtemp(prefix="ruskod-kills-")
    began = time.monotonic()
    outcomes = []
    # Processes, not threads: each worker forks its runs, which a threaded parent may not do safely.
    with concurrent.futures.ProcessPoolExecutor(arguments.jobs) as pool:
        futures = [pool.submit(trial, binary, work, n, arguments.seed) for n in range(arguments.trials)]
        for n, future in enumerate(futures):
            outcome = future.result()
            outcomes.append(outcome)
            if outcome["failure"]:
                print("trial %d (%d bytes, %s): %s" % (n, outcome["size"], outcome["chain"], outcome["failure"]))
    failed = sum(1 for o in outcomes if o["failure"])
    print("trials %d, failed %d, in %.0f s" % (len(outcomes), failed, time.monotonic() - began))
    print("kills %d, of them during a resumed run %d; runs that ended before their kill %d" %
          (sum(o["kills"] for o in outcomes), sum(o["resumed_kills"] for o in outcomes),
           sum(o["late"] for o in outcomes)))
    print("last runs that resumed a file %d; sizes %d to %d bytes; chains %s" %
          (sum(o["resumed_runs"] for o in outcomes), min(o["size"] for o in outcomes),
           max(o["size"] for o in outcomes), ", ".join(sorted({o["chain"] for o in outcomes}))))
    if not arguments.work:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
