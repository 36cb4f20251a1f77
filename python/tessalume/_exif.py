"""Small, bounded edits of EXIF and XMP blocks: the Orientation set to 1 (upright), since
tessalume hands out pixels already turned as the file's transforms say."""

from __future__ import annotations

import re
import struct

_ORIENTATION_TAG = 0x0112
_SHORT = 3


def orientation(tiff: bytes) -> int | None:
    """The Orientation of IFD0 of a TIFF block, or None when it has none or cannot be read."""
    place = _orientation_place(tiff)
    if place is None:
        return None
    offset, order = place
    return struct.unpack_from(order + "H", tiff, offset)[0]


def upright(tiff: bytes) -> bytes:
    """The TIFF block with IFD0's Orientation set to 1; unchanged when it has none."""
    place = _orientation_place(tiff)
    if place is None:
        return tiff
    offset, order = place
    edited = bytearray(tiff)
    struct.pack_into(order + "H", edited, offset, 1)
    return bytes(edited)


def _orientation_place(tiff: bytes) -> tuple[int, str] | None:
    """Where IFD0's Orientation value lies, and the block's byte order."""
    if len(tiff) < 8:
        return None
    if tiff[:4] == b"II*\x00":
        order = "<"
    elif tiff[:4] == b"MM\x00*":
        order = ">"
    else:
        return None
    ifd = struct.unpack_from(order + "I", tiff, 4)[0]
    if ifd + 2 > len(tiff):
        return None
    count = struct.unpack_from(order + "H", tiff, ifd)[0]
    for index in range(count):
        entry = ifd + 2 + 12 * index
        if entry + 12 > len(tiff):
            return None
        tag, kind, number = struct.unpack_from(order + "HHI", tiff, entry)
        if tag == _ORIENTATION_TAG:
            if kind != _SHORT or number != 1:
                return None
            return entry + 8, order
    return None


_XMP_ORIENTATION = (
    re.compile(rb'(tiff:Orientation\s*=\s*["\'])[0-9]+(["\'])'),
    re.compile(rb"(<tiff:Orientation>\s*)[0-9]+(\s*</tiff:Orientation>)"),
)


def upright_xmp(packet: bytes) -> bytes:
    """The XMP packet with any tiff:Orientation set to 1."""
    for pattern in _XMP_ORIENTATION:
        packet = pattern.sub(rb"\g<1>1\g<2>", packet)
    return packet
