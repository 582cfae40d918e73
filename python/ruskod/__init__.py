"""ruskod: find the chain of wrong Cyrillic code-page conversions a Russian text went through, and undo it.

The C library of the ruskod command, as a Python module. A text is examined
as the command examines a file (its first 25,000 bytes, up to the first NUL),
every chain of up to `depth` recodings between CP866 (alt), KOI8-R (koi),
Windows-1251 (win) and ISO-8859-5 (iso) is tried, and the one whose result
reads most like Russian text in CP866 is chosen:

>>> data, detection = ruskod.restore(open("letter.txt", "rb").read())
>>> detection.result, detection.chain
('chain found', ('koi->alt',))

restore() detects and converts in one call; detect() and convert() do each
part alone, for instance to detect on the start of a large file and convert
it block by block. restore(data, utf8=True) gives the UTF-8 that `ruskod -u`
writes, by the meaning of each byte, so that typography and the letter yo
survive, and restore_text() the same as a str:

>>> text, detection = ruskod.restore_text(open("letter.txt", "rb").read())

The work runs without the GIL, so threads scale.
"""

from ruskod._ruskod import RECODINGS, Detection, __version__, convert, detect, restore, restore_text

__all__ = ["RECODINGS", "Detection", "__version__", "convert", "detect", "restore", "restore_text"]
