# Type stubs of the extension module; the names are re-exported by the ruskod package.
from collections.abc import Sequence
from typing import Final, Literal, final

from _typeshed import ReadableBuffer as Buffer

ResultName = Literal["chain found", "no recoding needed", "no Russian text", "UTF-8 text", "binary data"]

__version__: Final[str]
"""The version of the C library in the module, such as "1.0.1"."""

RECODINGS: Final[tuple[str, ...]]
"""The twelve recodings by id: 'alt->iso', 'alt->koi', ..., 'iso->alt'."""

@final
class Detection(tuple[str, tuple[str, ...], str]):
    """What detect() found for a text; an immutable record."""

    @property
    def result(self) -> ResultName:
        """'chain found', 'no recoding needed', 'no Russian text', 'UTF-8 text' or 'binary data'."""
    @property
    def chain(self) -> tuple[str, ...]:
        """The steps to apply, in order, such as ('koi->win', 'iso->alt') or ('utf8->lat', 'win->alt'); () when nothing is to be done."""
    @property
    def report(self) -> str:
        """What the ruskod command prints after the file's name, such as 'the decoding sequence seems to be: koi->alt '."""

def detect(data: Buffer, depth: int = 2, utf8: bool = False) -> Detection:
    """Find the chain of up to `depth` (1 to 10) recodings that makes the first 25,000 bytes of `data` read as CP866; with `utf8`, through UTF-8 as `ruskod -u` does."""

def convert(data: Buffer, chain: Detection | Sequence[str]) -> bytes:
    """Return `data` converted by `chain` (a Detection or recoding names from RECODINGS), as bytes of the same length."""

def restore(data: Buffer, depth: int = 2, utf8: bool = False) -> tuple[bytes, Detection]:
    """Detect the chain for `data` and convert all of it: (converted bytes, Detection); with `utf8`, searching through UTF-8, the UTF-8 `ruskod -u` writes."""

def restore_text(data: Buffer, depth: int = 2) -> tuple[str | None, Detection]:
    """Detect the chain for `data` through UTF-8: (the text as `ruskod -u` writes it, or None where -u leaves bytes that are not UTF-8, Detection)."""
