# The module gives the bytes and the chain that the ruskod command gives on the same bytes.
import subprocess

import pytest

import ruskod
from support import CHAIN_PREFIX, command_environment, expected_record, golden_texts, run_command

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


def command_utf8(binary, path, depth):
    """What `ruskod -u -n DEPTH -o - PATH` gives: (bytes written, report text after "NAME: ")."""
    done = subprocess.run([binary, "-n", str(depth), "-u", "-o", "-", str(path)], capture_output=True, check=True,
                          env=command_environment())
    line = done.stderr.decode("utf-8").splitlines()[1]  # after the banner
    assert line.startswith(f"{path}: "), line
    return done.stdout, line[len(str(path)) + 2 :]


LETTER = ("Дорогая Ольга Петровна! Посылаем вам «Сборник рецептов» — второе издание… Заказ №\u00a0418.\n"
          + "Книги упакованы в две коробки; курьер приедет во вторник утром, а счёт придёт почтой.\n" * 12)


def read_as(data, page):
    """`data` read in `page` by a program that saves it again as UTF-8; a byte a page leaves undefined
    (98 of Windows-1251, five of Windows-1252) read as the C1 control of its value, as browsers do."""
    return "".join(bytes([b]).decode(page, errors="ignore") or chr(b) for b in data).encode("utf-8")


# Texts that went through UTF-8 in a wrong page, and the chain that puts each back.
THROUGH_UTF8 = [
    ("UTF-8 read as Windows-1251", read_as(LETTER.encode("utf-8"), "cp1251"), ("utf8->win",)),
    ("UTF-8 read as Windows-1252", read_as(LETTER.encode("utf-8"), "cp1252"), ("utf8->lat",)),
    ("Windows-1251 read as Windows-1252", read_as(LETTER.encode("cp1251"), "cp1252"), ("utf8->lat", "win->alt")),
    ("UTF-8 read as CP866", read_as(LETTER.encode("utf-8"), "cp866"), ("utf8->alt",)),
    ("UTF-8 read as Windows-1251 twice", read_as(read_as(LETTER.encode("utf-8"), "cp1251"), "cp1251"),
     ("utf8->win", "utf8->win")),
]


@pytest.mark.parametrize("depth", [1, 2])
def test_restore_utf8_agrees_with_the_command_u(ruskod_binary, tmp_path, depth):
    cases = golden_texts() + KINDS + [("Latin", "Le café était fermé.\n".encode("cp1252"))]
    cases += [(name, data) for name, data, _ in THROUGH_UTF8]
    for number, (name, data) in enumerate(cases):
        path = tmp_path / f"t{number}"
        path.write_bytes(data)
        output, report = command_utf8(ruskod_binary, path, depth)
        converted, detection = ruskod.restore(data, depth, utf8=True)
        assert converted == output, name
        assert detection.report == report, name
        assert (detection.result, detection.chain) == expected_record(report.removesuffix(" (written as UTF-8)")), name
        text, same = ruskod.restore_text(data, depth)
        assert same == detection, name
        if report.endswith(" (written as UTF-8)"):
            assert text == output.decode("utf-8"), name
            continue
        # Bytes -u leaves are given as a str only when all of them are UTF-8, and are no binary data.
        try:
            expected = None if detection.result == "binary data" else data.decode("utf-8")
        except UnicodeDecodeError:
            expected = None
        assert text == expected, name


def test_the_search_through_utf8_puts_back_what_went_through_utf8():
    for name, data, chain in THROUGH_UTF8:
        detection = ruskod.detect(data, utf8=True)
        assert detection.chain == chain, name
        assert detection.report == CHAIN_PREFIX + " ".join(chain) + " (written as UTF-8)", name
        assert ruskod.restore(data, utf8=True) == (LETTER.encode("utf-8"), detection), name
        assert ruskod.restore_text(data) == (LETTER, detection), name
        # Without utf8 the text is UTF-8, which no recoding may touch.
        assert ruskod.detect(data).result == "UTF-8 text", name
    for correct in (LETTER.encode("utf-8"), "“Don’t,” she said.\u00a0Fine.\n".encode("utf-8")):
        assert ruskod.detect(correct, utf8=True) == ruskod.detect(correct), correct
        assert ruskod.restore(correct, utf8=True)[0] == correct


def test_a_part_that_does_not_fit_the_chain_is_an_error():
    head = read_as((LETTER * 30).encode("utf-8"), "cp1251")
    assert len(head) > 25000
    with pytest.raises(ValueError, match=f"offset {len(head)} on do not fit the chain utf8->win"):
        ruskod.restore(head + "Конец.".encode("utf-8"), utf8=True)


def test_restore_text_gives_the_original_or_none():
    text, detection = ruskod.restore_text(LETTER.encode("cp1251"))
    assert text == LETTER
    assert detection.report == "the decoding sequence seems to be: win->alt (written as UTF-8)"
    assert ruskod.restore_text(LETTER.encode("utf-8"))[0] == LETTER
    assert ruskod.restore_text(b"\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xc1\xc2")[0] is None
    assert ruskod.restore_text("Le café était fermé.\n".encode("cp1252"))[0] is None
    assert ruskod.restore_text(b"\xa0\xb0\xa1\xb2 \xa2\xdb\xa3")[0] is None
    assert ruskod.restore(LETTER.encode("cp1251"), utf8=False)[1].report == "the decoding sequence seems to be: win->alt "
