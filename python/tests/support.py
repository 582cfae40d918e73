# Helpers of the module's tests: the command's answers on the same bytes, and
# texts made from the golden files under tests/data/.
import os
import random
import subprocess
from pathlib import Path

import ruskod

DATA = Path(__file__).resolve().parents[2] / "tests" / "data"
CHAIN_PREFIX = "the decoding sequence seems to be: "
# The record's result for each of the command's report texts, the chain's prefix standing for "chain found".
RESULTS = {
    "no recoding seems to be necessary": "no recoding needed",
    "no Russian text found": "no Russian text",
    "UTF-8 text, left unchanged": "UTF-8 text",
    "binary data, left unchanged": "binary data",
}
# Code pages by ruskod's names, with the recoding into each from CP866 (none for CP866 itself).
CODE_PAGES = {"alt": "cp866", "koi": "koi8_r", "win": "cp1251", "iso": "iso8859_5"}


def command_environment():
    """The environment for the command and other programs: without the sanitizer
    runtime that the sanitizer builds preload into Python for the module."""
    return {name: value for name, value in os.environ.items() if name != "LD_PRELOAD"}


def run_command(binary, paths, depth=2):
    """What `ruskod -n DEPTH -o - PATHS...` gives for each path: (converted bytes, report text after "NAME: ")."""
    paths = [str(path) for path in paths]
    done = subprocess.run([binary, "-n", str(depth), "-o", "-", *paths], capture_output=True, check=True,
                          env=command_environment())
    lines = done.stderr.decode("utf-8").splitlines()[1:]  # after the banner
    assert len(lines) == len(paths), done.stderr
    answers, start = [], 0
    for path, line in zip(paths, lines):
        size = os.path.getsize(path)
        assert line.startswith(path + ": "), line
        answers.append((done.stdout[start : start + size], line[len(path) + 2 :]))
        start += size
    assert start == len(done.stdout)
    return answers


def expected_record(report):
    """The (result, chain) that a report text of the command stands for."""
    if report.startswith(CHAIN_PREFIX):
        return "chain found", tuple(report[len(CHAIN_PREFIX) :].split())
    return RESULTS[report], ()


def golden_chain(path):
    """The chain in a golden file's name: letter.alt-koi+win-alt.txt gives ['alt->koi', 'win->alt']."""
    chain = path.name.split(".")[1]
    return [] if chain == "cp866" else [step.replace("-", "->") for step in chain.split("+")]


def inverse(chain):
    """The chain that undoes `chain`, step by step from its end."""
    return ["->".join(reversed(step.split("->"))) for step in reversed(chain)]


def golden_texts():
    """(name, bytes) for every golden file: the file itself (UTF-8), and its text
    in CP866 spoiled by the inverse of the chain its name carries."""
    texts = []
    for path in sorted(DATA.glob("*.txt")):
        original = path.read_text(encoding="utf-8").encode("cp866")
        texts.append((path.name, path.read_bytes()))
        texts.append((path.name + " spoiled", ruskod.convert(original, inverse(golden_chain(path)))))
    return texts


def russian_lines():
    """The lines of the golden texts that all four code pages can hold."""
    lines = []
    for path in sorted(DATA.glob("*.txt")):
        for line in path.read_text(encoding="utf-8").splitlines(keepends=True):
            try:
                for page in CODE_PAGES.values():
                    line.encode(page)
            except UnicodeEncodeError:
                continue
            lines.append(line)
    return lines


def make_tree(root, count, seed=866):
    """Writes `count` files under `root`, in nested directories: Russian prose
    of 200 B to 4 KiB in one of the four code pages, some of it converted
    wrongly once more, and a few UTF-8, binary, ASCII and empty files. Returns
    the paths, in the order written."""
    lines = russian_lines()
    chance = random.Random(seed)
    paths = []
    for i in range(count):
        size, start = chance.randint(200, 4096), chance.randrange(len(lines))
        text = ""
        while len(text) < size:
            text += lines[start % len(lines)]
            start += 1
        text = text[:size]
        kind = i % 20
        if kind == 0:
            data = text.encode("utf-8")
        elif kind == 1:
            data = b"\x89PNG\r\n\x1a\n\0\0\0\rIHDR" + text.encode("koi8_r")
        elif kind == 2:
            data = text.encode("ascii", "replace")
        elif kind == 3 and i % 60 == 3:
            data = b""
        else:
            data = text.encode(chance.choice(list(CODE_PAGES.values())))
            if kind % 3 == 0:
                data = ruskod.convert(data, [chance.choice(ruskod.RECODINGS)])
        path = Path(root) / f"d{i % 7}" / f"e{i % 3}" / f"f{i:04d}.txt"
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        paths.append(path)
    return paths
