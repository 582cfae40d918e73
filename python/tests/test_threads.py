# Threads: the same answers as one thread gives, and the GIL released while the library works.
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import pytest

import ruskod
from support import golden_texts, russian_lines


def test_eight_threads_give_the_single_threaded_answers():
    lines = russian_lines()
    texts = [data for _, data in golden_texts()]
    for page, chain in [("cp866", ["alt->win"]), ("koi8_r", []), ("cp1251", ["win->iso"]), ("iso8859_5", [])]:
        for start in range(0, 400, 50):
            texts.append(ruskod.convert("".join(lines[start : start + 12]).encode(page), chain))
    expected = [ruskod.restore(text) for text in texts]
    start = threading.Barrier(8)

    def restore_all(offset):
        start.wait()
        order = [(offset + 5 * k) % len(texts) for k in range(len(texts) * 3)]
        return [(k, ruskod.restore(texts[k])) for k in order]

    with ThreadPoolExecutor(max_workers=8) as pool:
        for answers in pool.map(restore_all, range(8)):
            for k, answer in answers:
                assert answer == expected[k], k


def deep_enough_call(text, seconds):
    # The depth at which one detection of `text` takes at least `seconds`: each level tries
    # eleven times the chains of the one before, so whatever the speed of the machine (or of
    # the search) the call can be made long enough to tell whether it lets other threads run.
    for depth in range(6, 11):
        start = time.perf_counter()
        ruskod.detect(text, depth=depth)
        if time.perf_counter() - start >= seconds:
            return depth
    pytest.skip("even a depth-10 detection is too quick to tell")


def test_another_thread_runs_during_a_deep_detection():
    # Had the call kept the GIL, no Python code could run on another thread
    # between its start and its end; the main thread must be seen running in
    # the middle third of it.
    text = golden_texts()[1][1]
    depth = deep_enough_call(text, 0.06)
    call = {}

    def deep():
        call["start"] = time.perf_counter()
        ruskod.detect(text, depth=depth)
        call["end"] = time.perf_counter()

    worker = threading.Thread(target=deep)
    ticks = []
    worker.start()
    while worker.is_alive():
        ticks.append(time.perf_counter())
    worker.join()
    third = (call["end"] - call["start"]) / 3
    middle = [tick for tick in ticks if call["start"] + third < tick < call["end"] - third]
    assert len(middle) > 100, f"{len(middle)} steps of the main thread in the middle of {3 * third:.3f} s at depth {depth}"
