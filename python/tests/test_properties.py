# Properties of convert, detect and restore on texts that hypothesis makes.
import pytest

hypothesis = pytest.importorskip("hypothesis", reason="hypothesis is missing (Debian: python3-hypothesis)")
from hypothesis import given
from hypothesis import strategies as st

import ruskod
from support import CODE_PAGES, russian_lines

chains = st.lists(st.sampled_from(ruskod.RECODINGS), max_size=12)
buffers = st.sampled_from([bytes, bytearray, memoryview])
# Russian prose in one of the four code pages, some of it converted wrongly on top,
# and arbitrary bytes.
LINES = russian_lines()
prose = st.builds(
    lambda lines, page, chain: ruskod.convert("".join(lines).encode(page), chain),
    st.lists(st.sampled_from(LINES), min_size=1, max_size=30),
    st.sampled_from(sorted(CODE_PAGES.values())),
    st.lists(st.sampled_from(ruskod.RECODINGS), max_size=2),
)
texts = st.one_of(prose, st.binary(max_size=4000))


@given(st.binary(max_size=3000), chains, buffers)
def test_convert_keeps_the_length_and_every_byte_below_0x80(data, chain, buffer):
    converted = ruskod.convert(buffer(data), chain)
    assert len(converted) == len(data)
    assert all(new == old for new, old in zip(converted, data) if old < 0x80)


@given(st.binary(max_size=1000), chains, chains)
def test_convert_by_a_chain_is_convert_by_its_parts_in_turn(data, first, second):
    assert ruskod.convert(data, first + second) == ruskod.convert(ruskod.convert(data, first), second)


@given(texts, st.integers(min_value=1, max_value=3))
def test_convert_with_the_detected_chain_gives_restore_s_bytes(data, depth):
    converted, detection = ruskod.restore(data, depth)
    assert ruskod.detect(data, depth) == detection
    assert ruskod.convert(data, detection) == converted
    assert ruskod.convert(data, list(detection.chain)) == converted


@given(st.binary(max_size=30000), st.integers(min_value=1, max_value=3), buffers)
def test_detect_answers_any_bytes(data, depth, buffer):
    detection = ruskod.detect(buffer(data), depth)
    assert detection.result in {"chain found", "no recoding needed", "no Russian text", "UTF-8 text", "binary data"}
    assert (detection.result == "chain found") == (len(detection.chain) > 0)
    assert 0 <= len(detection.chain) <= depth and set(detection.chain) <= set(ruskod.RECODINGS)
