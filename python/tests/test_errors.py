# Every misuse raises the exception it should, with a message that says what was wrong.
import os
import subprocess
import sys

import pytest

import ruskod

TEXT = "Письмо пришло в понедельник.".encode("koi8_r")
CASES = [
    # depth outside 1..10, or not an integer
    (lambda: ruskod.detect(TEXT, 0), ValueError, "depth must be from 1 to 10, not 0"),
    (lambda: ruskod.detect(TEXT, depth=11), ValueError, "not 11"),
    (lambda: ruskod.restore(TEXT, -1), ValueError, "not -1"),
    (lambda: ruskod.restore(TEXT, depth=2**100), ValueError, "depth must be from 1 to 10"),
    (lambda: ruskod.detect(TEXT, "2"), TypeError, "depth must be an integer, not str"),
    (lambda: ruskod.restore(TEXT, 2.0), TypeError, "depth must be an integer, not float"),
    # data without the buffer protocol
    (lambda: ruskod.detect("Письмо"), TypeError, "bytes-like object is required, not 'str'"),
    (lambda: ruskod.restore(None), TypeError, "not 'NoneType'"),
    (lambda: ruskod.convert(5, []), TypeError, "not 'int'"),
    (lambda: ruskod.detect([0x80, 0x81]), TypeError, "not 'list'"),
    # recoding names
    (lambda: ruskod.convert(TEXT, ["koi->alt", "koi->utf"]), ValueError, "unknown recoding name 'koi->utf'"),
    (lambda: ruskod.convert(TEXT, ("koi->alt ",)), ValueError, "unknown recoding name 'koi->alt '"),
    (lambda: ruskod.convert(TEXT, "koi->alt"), TypeError, "not str"),
    (lambda: ruskod.convert(TEXT, [b"koi->alt"]), TypeError, "a recoding name must be a str, not bytes"),
    (lambda: ruskod.convert(TEXT, 10), TypeError, "chain must be a Detection or a sequence of recoding names"),
    (lambda: ruskod.convert(TEXT, None), TypeError, "chain must be a Detection or a sequence of recoding names"),
    # the call itself
    (lambda: ruskod.detect(), TypeError, "detect() missing required argument 'data'"),
    (lambda: ruskod.convert(TEXT), TypeError, "convert() missing required argument 'chain'"),
    # (the words of CPython's own argument parser, which the module now calls, in these three)
    (lambda: ruskod.detect(TEXT, level=2), TypeError, "'level' is an invalid keyword argument for detect()"),
    (lambda: ruskod.restore(TEXT, 2, depth=2), TypeError, "argument for restore() given by name ('depth') and position (2)"),
    # (detect took utf8 as its third argument with the search through UTF-8, so a fourth is one too many.)
    (lambda: ruskod.detect(TEXT, 2, False, 3), TypeError, "detect() takes at most 3 arguments (4 given)"),
]


@pytest.mark.parametrize("call, error, message", CASES, ids=[case[2] for case in CASES])
def test_misuse_raises(call, error, message):
    with pytest.raises(error) as raised:
        call()
    assert message in str(raised.value)


# Run in a process of its own whose address space is limited to a little more
# than it holds: a buffer of 64 MiB cannot be copied, and once the rest of
# the heap is taken, the library's search cannot have its memory either. Then,
# with the heap given back, the same calls work.
OUT_OF_MEMORY = r"""
import resource, sys
import ruskod
text = ruskod.convert("Письмо пришло в понедельник, и мы ответили сразу. ".encode("cp866") * 40, ["alt->koi"])
large = bytes(64 << 20)
pages = int(open("/proc/self/statm").read().split()[0])
resource.setrlimit(resource.RLIMIT_AS, (pages * resource.getpagesize() + (16 << 20), resource.RLIM_INFINITY))

def outcome(call):
    try:
        call()
        return "done"
    except MemoryError:
        return "MemoryError"

answers = [outcome(lambda: ruskod.restore(large)), outcome(lambda: ruskod.convert(large, ["koi->alt"]))]
held, size = [], 1 << 20
while size >= 256:
    try:
        held.append(bytearray(size))
    except MemoryError:
        size //= 2
answers.append(outcome(lambda: ruskod.detect(text)))
answers.append(outcome(lambda: ruskod.restore(text)))
del held
answers.append(outcome(lambda: ruskod.restore(text)))
print(" ".join(answers))
"""


@pytest.mark.skipif("asan" in os.environ.get("LD_PRELOAD", ""), reason="AddressSanitizer takes the address space")
def test_out_of_memory_raises_memory_error():
    done = subprocess.run([sys.executable, "-c", OUT_OF_MEMORY], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["MemoryError"] * 4 + ["done"]
