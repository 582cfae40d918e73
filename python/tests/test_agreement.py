# The module gives the bytes and the chain that the ruskod command gives on the same bytes.
import pytest

import ruskod
from support import command_environment, expected_record, golden_texts, run_command

CP866_LINE = "Сегодня на рынке привезли свежую рыбу и мёд.\n".encode("cp866")
# Texts of every kind, beside the golden ones.
KINDS = [
    ("empty", b""),
    ("ASCII", b"Only plain ASCII here.\n"),
    ("binary data", b"\x89PNG\r\n\x1a\n\0\0\0\rIHDR" + CP866_LINE),
    ("UTF-8 text", "Вечером над рекой стоял туман.\n".encode("utf-8")),
    ("KOI8-R with NUL padding", ruskod.convert(CP866_LINE * 3, ["alt->koi"]) + b"\0" * 64),
    ("Russian only after the first 25000 bytes", b"x" * 25000 + ruskod.convert(CP866_LINE, ["alt->koi"])),
    ("one word", ruskod.convert("Привет".encode("cp866"), ["alt->win"])),
]


@pytest.mark.parametrize("depth", [1, 2, 3])
def test_restore_agrees_with_the_command(ruskod_binary, tmp_path, depth):
    cases = golden_texts() + KINDS
    paths = []
    for number, (_, data) in enumerate(cases):
        paths.append(tmp_path / f"t{number}")
        paths[-1].write_bytes(data)
    answers = run_command(ruskod_binary, paths, depth)
    for (name, data), (output, report) in zip(cases, answers):
        converted, detection = ruskod.restore(data, depth)
        assert converted == output, name
        assert detection.report == report, name
        assert (detection.result, detection.chain) == expected_record(report), name
        assert ruskod.detect(data, depth) == detection, name


def test_any_buffer_gives_the_same_answer():
    data = golden_texts()[1][1]
    expected = ruskod.restore(data)
    views = [bytearray(data), memoryview(data), memoryview(bytearray(data)).cast("B", (len(data),))]
    for view in views:
        assert ruskod.restore(view) == expected, type(view)
    # A buffer of wider items, and one whose bytes are not contiguous: their bytes in order.
    assert ruskod.restore(memoryview(data[: len(data) // 2 * 2]).cast("H")) == ruskod.restore(data[: len(data) // 2 * 2])
    strided = memoryview(data + data)[::2]
    assert ruskod.restore(strided) == ruskod.restore(strided.tobytes())


def test_version_and_recodings_are_the_library_s():
    import pathlib
    import re

    # The library's version is the project's (the command's banner keeps a fixed text of its own).
    cmake = (pathlib.Path(__file__).resolve().parents[2] / "CMakeLists.txt").read_text()
    assert ruskod.__version__ == re.search(r"project\(ruskod VERSION ([0-9.]+)", cmake).group(1)
    assert len(ruskod.RECODINGS) == 12 and len(set(ruskod.RECODINGS)) == 12
    for number, name in enumerate(ruskod.RECODINGS):
        # ids i and 11 - i convert between the same two code pages both ways
        assert ruskod.RECODINGS[11 - number] == "->".join(reversed(name.split("->")))


def test_a_detection_is_an_immutable_record_that_pickles():
    import pickle

    detection = ruskod.detect(ruskod.convert(CP866_LINE, ["alt->koi"]))
    result, chain, report = detection
    assert (detection.result, detection.chain, detection.report) == (result, chain, report)
    with pytest.raises(AttributeError):
        detection.result = "binary data"
    assert pickle.loads(pickle.dumps(detection)) == detection


def test_the_stubs_describe_what_the_module_has():
    import ast
    import inspect
    from pathlib import Path

    stub = ast.parse((Path(ruskod.__file__).parent / "_ruskod.pyi").read_text(encoding="utf-8"))
    names = {node.target.id for node in stub.body if isinstance(node, ast.AnnAssign)}
    functions = {node.name: node for node in stub.body if isinstance(node, ast.FunctionDef)}
    classes = {node.name: node for node in stub.body if isinstance(node, ast.ClassDef)}
    assert names | set(functions) | set(classes) == set(ruskod.__all__)
    for name, node in functions.items():
        stubbed = [(argument.arg, default is not None) for argument, default in
                   zip(node.args.args, [None] * (len(node.args.args) - len(node.args.defaults)) + node.args.defaults)]
        actual = [(p.name, p.default is not p.empty) for p in inspect.signature(getattr(ruskod, name)).parameters.values()]
        assert stubbed == actual, name
        assert getattr(ruskod, name).__doc__, name
    fields = [node.name for node in classes["Detection"].body if isinstance(node, ast.FunctionDef)]
    assert tuple(fields) == ruskod.Detection.__match_args__
