"""Tessalume for Python: HEIC/HEIF photos opened, decoded into numpy arrays and converted to
JPEG or PNG by the Tessalume library.

    import tessalume
    photo = tessalume.open("IMG_0001.heic")
    image = photo.primary
    image.size, image.mode, image.bit_depth     # (4032, 3024), "RGB", 8
    pixels = image.to_numpy()                   # H x W x C, uint8 (uint16 when deeper)
    tessalume.convert("IMG_0001.heic", "IMG_0001.jpg", quality=90)

Decoding and conversions release the GIL, so threads work in parallel. Failures raise
:class:`tessalume.Error` subclasses (NotHEIFError, UnsupportedError, CorruptError,
LimitError, ...) with the library's message. ``import tessalume.pillow`` makes
``PIL.Image.open`` read HEIC, HEIF and AVIF files through Tessalume.
"""

from __future__ import annotations

import builtins as _builtins
import os
from typing import Callable, Iterable, Mapping, NamedTuple, Optional, Union

from . import _tessalume
from ._errors import (
    AccessError,
    CancelledError,
    CorruptError,
    Error,
    InternalError,
    InvalidArgumentError,
    LimitError,
    MissingFileError,
    NoSpaceError,
    NoSuchItemError,
    NotHEIFError,
    ReadError,
    UnsupportedError,
    WriteError,
)
from ._tessalume import Limits, Pixels

__all__ = [
    "open", "convert", "convert_batch", "HeifFile", "Image", "Reference", "CodedTile", "CodedTiles", "Limits", "Pixels",
    "Error", "MissingFileError", "AccessError", "ReadError", "NotHEIFError", "UnsupportedError",
    "CorruptError", "LimitError", "NoSuchItemError", "WriteError", "NoSpaceError", "CancelledError",
    "InvalidArgumentError", "InternalError",
]

Source = Union[str, "os.PathLike[str]", bytes, bytearray, memoryview]
Progress = Callable[[float, str], object]

_MODES = {1: "L", 3: "RGB", 4: "RGBA"}


class Reference(NamedTuple):
    """One reference box of an item: its type ("dimg" for a grid's tiles or an overlay's
    layers, "thmb", "auxl", "cdsc", ...) and the items it names, in stored order (one item may
    be named more than once). In :attr:`Image.referenced_by`, the one item it is from."""

    type: str
    item_ids: tuple


class CodedTile(NamedTuple):
    """One coded tile: its size in pixels and its stream as the decoder takes it (HEVC NAL
    units with their parameter sets, or an AV1 temporal unit with its configuration OBUs)."""

    width: int
    height: int
    data: bytes


class CodedTiles(NamedTuple):
    """An item's coded tiles (one for a coded item, one per cell for a grid, in row order)
    and the item type of their codec: "hvc1", "av01", or "" when there are none."""

    codec: str
    tiles: list


class Image:
    """One image of an opened file: a top-level image, a thumbnail or an auxiliary image.

    Nothing is decoded until :meth:`to_numpy` or :meth:`decode` is called; the size, mode and
    metadata come from the file's boxes. Pixels are upright: the file's rotation, mirror and
    crop are applied, as viewers show the image.
    """

    def __init__(self, heif: "HeifFile", item_id: int) -> None:
        self._heif = heif
        self._file = heif._file
        self.id = item_id

    def __repr__(self) -> str:
        return f"<tessalume.Image id={self.id} size={self.size} mode={self.mode} bit_depth={self.bit_depth}>"

    def _format(self) -> tuple:
        """(width, height, channels, bits per sample) of the decoded pixels."""
        try:
            return tuple(self._file.describe(self.id))
        except Error:
            # An image that cannot be decoded still has its declared size.
            width, height = self._file.item_size(self.id)
            return width, height, 3, 8

    @property
    def item_type(self) -> str:
        """The item's type: "hvc1", "grid", "iovl", "av01", ..."""
        return self._file.item_type(self.id)

    @property
    def size(self) -> tuple:
        """(width, height) of the upright image."""
        width, height, _, _ = self._format()
        return width, height

    @property
    def mode(self) -> str:
        """"RGB", "RGBA" or "L": the channels of to_numpy(), whatever the bit depth."""
        return _MODES[self._format()[2]]

    @property
    def has_alpha(self) -> bool:
        return self._format()[2] == 4

    @property
    def bit_depth(self) -> int:
        """Bits of each coded sample (8, 10, 12); to_numpy() gives uint16 above 8."""
        return self._file.coded_format(self.id)[1]

    @property
    def is_primary(self) -> bool:
        return self.id == self._file.primary_id

    @property
    def exif(self) -> Optional[bytes]:
        """The EXIF block as stored (a TIFF structure: b"MM\\0*..." or b"II*\\0..."), or None."""
        return self._file.exif(self.id)

    @property
    def xmp(self) -> Optional[bytes]:
        """The XMP packet, or None."""
        return self._file.xmp(self.id)

    @property
    def icc_profile(self) -> Optional[bytes]:
        """The ICC colour profile, or None."""
        return self._file.icc_profile(self.id)

    @property
    def thumbnails(self) -> list:
        """The image's thumbnails, as Images."""
        return [Image(self._heif, item) for item in self._file.thumbnail_ids(self.id)]

    @property
    def aux(self) -> list:
        """The image's auxiliary images (alpha, depth, gain map, ...), as Images; each has aux_type."""
        return [Image(self._heif, item) for item in self._file.aux_ids(self.id)]

    @property
    def aux_type(self) -> str:
        """The auxiliary image's URN ("urn:mpeg:hevc:2015:auxid:1" for alpha, ...); empty for others."""
        return self._file.aux_type(self.id)

    @property
    def references(self) -> list:
        """Every reference box from the item, in file order, as :class:`Reference`: a grid's
        "dimg" names its tiles, an alpha plane's "auxl" its image, an Exif block's "cdsc" the
        image it describes. Raises NoSuchItemError for an item the file does not hold."""
        return [Reference(kind, tuple(ids)) for kind, ids in self._file.references(self.id)]

    @property
    def referenced_by(self) -> list:
        """Every reference box that names the item, each once, in file order, as
        :class:`Reference` with the one item it is from: the image's thumbnails ("thmb"),
        auxiliary images ("auxl") and metadata ("cdsc"), or a tile's grid ("dimg")."""
        return [Reference(kind, tuple(ids)) for kind, ids in self._file.references_to(self.id)]

    def coded_tiles(self) -> CodedTiles:
        """The item's coded tiles, undecoded, of any codec the library frames (HEVC, and AV1
        when the file was opened with wide=True), as :class:`CodedTiles`. Raises as the
        library refuses the item (UnsupportedError, CorruptError, LimitError, ...), and
        NoSuchItemError for an item the file does not hold."""
        codec, tiles = self._file.coded_tiles(self.id)
        return CodedTiles(codec, [CodedTile(width, height, data) for width, height, data in tiles])

    @property
    def refusal(self) -> str:
        """Why the image cannot be decoded, in a sentence; empty when it can."""
        return self._file.refusal(self.id)

    @property
    def dynamic_range(self) -> str:
        """"sdr", or "pq" or "hlg" for an HDR image (its nclx's or its stream's transfer)."""
        return self._file.dynamic_range(self.id)

    def decode(self, *, keep_alpha: bool = True, keep_depth: bool = True, threads: Optional[int] = None, hdr: str = "tonemap") -> Pixels:
        """The decoded pixels (buffer protocol: rows x columns x channels of uint8/uint16).

        keep_depth=False gives 8 bits whatever the coded depth; keep_alpha=False opaque RGB.
        threads: decoding threads for the image's tiles (default: every core). hdr, for a PQ
        or HLG image: "tonemap" (SDR in sRGB, as the tool converts it), "keep" (the signal as
        coded, 16 bits) or "documented" (the samples read as if they were SDR).
        """
        return self._file.decode(self.id, keep_alpha, keep_depth, True, _threads(threads), _hdr_mode(hdr))

    def to_numpy(self, *, keep_alpha: bool = True, keep_depth: bool = True, threads: Optional[int] = None, hdr: str = "tonemap"):
        """The pixels as a numpy array of H x W x C, uint8, or uint16 for samples deeper than
        8 bits (scaled to 0..65535). The array is the decoded canvas itself, not a copy.
        The options are decode()'s."""
        import numpy

        return numpy.asarray(self.decode(keep_alpha=keep_alpha, keep_depth=keep_depth, threads=threads, hdr=hdr))

    def __array__(self, dtype=None):
        array = self.to_numpy()
        return array if dtype is None else array.astype(dtype)


class HeifFile:
    """An opened HEIF file (tessalume.open): its top-level images, the primary one first
    among equals. Iterating, len() and indexing go over :attr:`images`."""

    def __init__(self, native) -> None:
        self._file = native

    @property
    def path(self) -> str:
        """The file's path; empty for a file read from bytes or a file object."""
        return self._file.path

    @property
    def images(self) -> list:
        """The top-level images (not hidden, not tiles, thumbnails or auxiliary images), in file order."""
        return [Image(self, item) for item in self._file.top_level_ids()]

    @property
    def primary(self) -> Image:
        """The image that the file names as its primary one."""
        primary = self._file.primary_id
        if primary == 0:
            raise NoSuchItemError("Bad item ID")
        return Image(self, primary)

    @property
    def item_ids(self) -> list:
        """The ID of every item the file holds (images, tiles, thumbnails, auxiliary images,
        metadata), in file order."""
        return list(dict.fromkeys(self._file.item_ids()))

    def item(self, item_id: int) -> Image:
        """Any item of the file by its ID, as an :class:`Image`: its item_type says what it
        is, and its references and coded tiles can be read whatever it is. Raises
        NoSuchItemError for an ID the file does not hold."""
        if item_id not in self._file.item_ids():
            raise NoSuchItemError("Bad item ID")
        return Image(self, item_id)

    @property
    def primary_index(self) -> int:
        """The primary image's place in :attr:`images`."""
        ids = self._file.top_level_ids()
        return ids.index(self._file.primary_id) if self._file.primary_id in ids else 0

    def __len__(self) -> int:
        return len(self._file.top_level_ids())

    def __iter__(self):
        return iter(self.images)

    def __getitem__(self, index: int) -> Image:
        return self.images[index]

    def __enter__(self) -> "HeifFile":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def close(self) -> None:
        """Nothing to release early: the file's data stays with the object until it goes."""

    def __repr__(self) -> str:
        return f"<tessalume.HeifFile {self.path or '<bytes>'} images={len(self)}>"


_HDR_MODES = {
    "tonemap": _tessalume.HDRMode.TONE_MAP,
    "keep": _tessalume.HDRMode.HDR,
    "documented": _tessalume.HDRMode.DOCUMENTED,
}


def _hdr_mode(name: str) -> "_tessalume.HDRMode":
    try:
        return _HDR_MODES[name]
    except KeyError:
        raise ValueError(f"hdr must be 'tonemap', 'keep' or 'documented', not {name!r}") from None


def _threads(threads: Optional[int]) -> int:
    return max(1, threads if threads is not None else (os.cpu_count() or 1))


def _read_source(source) -> Union[str, bytes]:
    """A path's text, or the bytes of a buffer or a file object."""
    if isinstance(source, (bytes, bytearray, memoryview)):
        return bytes(source)
    if isinstance(source, (str, os.PathLike)):
        return os.fsdecode(source)
    read = getattr(source, "read", None)
    if read is None:
        raise TypeError(f"expected a path, bytes or a binary file object, not {type(source).__name__}")
    data = read()
    if not isinstance(data, (bytes, bytearray, memoryview)):
        raise TypeError("the file object must be opened in binary mode")
    return bytes(data)


def open(source, *, wide: bool = True, limits: Optional[Limits] = None) -> HeifFile:  # noqa: A001
    """Opens and parses a HEIF file: a path, bytes (or any buffer) or a binary file object.

    wide=True (the default) takes every HEVC-coded still image (10 and 12 bits, 4:4:4,
    alpha, overlays, any brand); wide=False keeps the library's strict rules (what phones
    write). limits bounds what the file may make the library read or allocate.
    Raises NotHEIFError, CorruptError, LimitError, MissingFileError, ...
    """
    data = _read_source(source)
    if isinstance(data, str):
        return HeifFile(_tessalume.File.open_path(data, wide, limits))
    return HeifFile(_tessalume.File.open_bytes(data, wide, limits))


_FORMATS = {
    "jpeg": _tessalume.OutputFormat.JPEG,
    "jpg": _tessalume.OutputFormat.JPEG,
    "png": _tessalume.OutputFormat.PNG,
    "tiff": _tessalume.OutputFormat.TIFF,
    "tif": _tessalume.OutputFormat.TIFF,
    "webp": _tessalume.OutputFormat.WEBP,
}
_EXTENSIONS = {
    _tessalume.OutputFormat.JPEG: ".jpg",
    _tessalume.OutputFormat.PNG: ".png",
    _tessalume.OutputFormat.TIFF: ".tif",
    _tessalume.OutputFormat.WEBP: ".webp",
}
_TIFF_COMPRESSIONS = {
    "deflate": _tessalume.TIFFCompression.DEFLATE,
    "lzw": _tessalume.TIFFCompression.LZW,
    "none": _tessalume.TIFFCompression.NONE,
}
_INTENTS = {
    "perceptual": _tessalume.RenderingIntent.PERCEPTUAL,
    "relative": _tessalume.RenderingIntent.RELATIVE_COLORIMETRIC,
}
_METADATA = {
    "carry": _tessalume.MetadataMode.CARRY,
    "strip": _tessalume.MetadataMode.STRIP,
    "documented": _tessalume.MetadataMode.DOCUMENTED,
}


def _output_format(format: Optional[str], destination) -> "_tessalume.OutputFormat":
    name = format
    if name is None:
        name = os.path.splitext(os.fsdecode(destination))[1].lstrip(".") if destination is not None else "jpeg"
    try:
        return _FORMATS[name.lower()]
    except KeyError:
        raise ValueError(f"unknown output format {name!r}: use 'jpeg', 'png', 'tiff' or 'webp'") from None


def _side(name: str, value: Optional[int]) -> int:
    """A longer side in pixels, 0 for None (the stored size)."""
    if value is None:
        return 0
    if isinstance(value, bool) or not isinstance(value, int) or value < 1 or value > 0xFFFFFFFF:
        raise ValueError(f"{name} must be a whole number of pixels from 1, not {value!r}")
    return value


def _srgb(srgb, srgb_profile: bool) -> "_tessalume.SRGBConversion":
    """srgb: False (the pixels as coded), True or "perceptual", or "relative"."""
    if srgb is False or srgb is None:
        return _tessalume.SRGBConversion()
    intent = "perceptual" if srgb is True else srgb
    if not isinstance(intent, str) or intent not in _INTENTS:
        raise ValueError(f"srgb must be False, True, 'perceptual' or 'relative', not {srgb!r}")
    return _tessalume.SRGBConversion(True, _INTENTS[intent], bool(srgb_profile))


class _OutputSettings:
    """The keyword arguments of convert() and convert_batch() that shape the output."""

    def __init__(self, max_side=None, thumbnail_size=None, srgb=False, srgb_profile=True, lossless=False, tiff_compression="deflate",
                 tiff_level=None):
        self.max_side = _side("max_side", max_side)
        self.thumbnail_size = _side("thumbnail_size", thumbnail_size)
        self.srgb = _srgb(srgb, srgb_profile)
        self.lossless = bool(lossless)
        try:
            self.tiff_compression = _TIFF_COMPRESSIONS[tiff_compression]
        except (KeyError, TypeError):
            raise ValueError(f"tiff_compression must be 'deflate', 'lzw' or 'none', not {tiff_compression!r}") from None
        if tiff_level is not None and (isinstance(tiff_level, bool) or not isinstance(tiff_level, int) or not 1 <= tiff_level <= 9):
            raise ValueError(f"tiff_level must be from 1 to 9, not {tiff_level!r}")
        self.tiff_level = -1 if tiff_level is None else tiff_level

    def apply(self, converter) -> None:
        converter.max_side = self.max_side
        converter.thumbnail_size = self.thumbnail_size
        converter.srgb = self.srgb
        converter.webp_lossless = self.lossless
        converter.set_tiff_compression(self.tiff_compression, self.tiff_level)


def _converter(
    metadata: str,
    threads: Optional[int],
    wide: bool,
    limits: Optional[Limits],
    progress: Optional[Progress],
    hdr: str = "tonemap",
    output: Optional[_OutputSettings] = None,
):
    try:
        mode = _METADATA[metadata]
    except KeyError:
        raise ValueError(f"metadata must be 'carry', 'strip' or 'documented', not {metadata!r}") from None
    converter = _tessalume.Converter()
    converter.metadata_mode = mode
    converter.decoding_threads = _threads(threads)
    converter.wide = wide
    converter.hdr_mode = _hdr_mode(hdr)
    if limits is not None:
        converter.limits = limits
    if output is not None:
        output.apply(converter)
    if progress is not None:
        converter.set_progress(progress)
    converter.stop_on_signals()
    return converter


def convert(
    source,
    destination=None,
    quality: int = 90,
    format: Optional[str] = None,  # noqa: A002
    metadata: str = "carry",
    threads: Optional[int] = None,
    wide: bool = True,
    *,
    keep_exif: bool = False,
    thumbnail: bool = False,
    hdr: str = "tonemap",
    limits: Optional[Limits] = None,
    progress: Optional[Progress] = None,
    max_side: Optional[int] = None,
    thumbnail_size: Optional[int] = None,
    srgb: Union[bool, str] = False,
    srgb_profile: bool = True,
    lossless: bool = False,
    tiff_compression: str = "deflate",
    tiff_level: Optional[int] = None,
) -> Optional[bytes]:
    """Converts a HEIC file to JPEG, PNG, TIFF or WebP, as the tessalume tool does.

    source: a path, bytes or a binary file object. destination: a path, or None to get the
    encoded bytes back. format: "jpeg", "png", "tiff" or "webp"; by default from the
    destination's extension (.jpg, .jpeg, .png, .tif, .tiff, .webp; JPEG without a
    destination). quality: JPEG's and lossy WebP's, 0 to 100. lossless: WebP with the exact
    pixels. tiff_compression: "deflate" (the default, at tiff_level 1 to 9, zlib's 6 by
    default), "lzw" or "none". max_side: scale the upright picture down so that its longer
    side is at most this many pixels, never up. thumbnail_size (with thumbnail=True): a
    thumbnail whose longer side is exactly this, from the stored one when it is large enough,
    else from the primary image. srgb: convert the pixels to sRGB from the image's ICC profile
    or nclx with Little CMS, True or "perceptual", or "relative" (relative colorimetric);
    srgb_profile=False then writes no ICC profile instead of the sRGB one. metadata: "carry" (upright pixels with the EXIF
    block, Orientation 1, XMP and ICC), "strip" (no EXIF or XMP) or "documented" (the
    library's documented rules; keep_exif then keeps the stored block and orientation).
    threads: decoding threads (default: every core). wide: the wider image model; False
    gives the library's strict rules. thumbnail: convert the stored thumbnail. hdr, for a PQ
    or HLG photo: "tonemap" (SDR, as the tool), "keep" (a 16-bit PNG keeps the signal, with
    its cICP) or "documented" (the samples read as SDR). progress:
    called as progress(fraction, text) on the converting thread, with the GIL taken; what it
    raises ends the conversion and is raised here.
    """
    fmt = _output_format(format, destination)
    output = _OutputSettings(max_side, thumbnail_size, srgb, srgb_profile, lossless, tiff_compression, tiff_level)
    converter = _converter(metadata, threads, wide, limits, progress, hdr, output)
    data = _read_source(source)
    quality = max(0, min(int(quality), 100))
    if isinstance(data, str) and destination is not None:
        converter.convert_file(data, os.fsdecode(destination), fmt, quality, keep_exif, thumbnail)
        return None
    if isinstance(data, str):
        with _builtins.open(data, "rb") as stream:
            data = stream.read()
    encoded = converter.convert_bytes(data, fmt, quality, keep_exif, thumbnail)
    if destination is None:
        return encoded
    with _builtins.open(os.fsdecode(destination), "wb") as stream:
        stream.write(encoded)
    return None


def convert_batch(
    files: Union[Mapping, Iterable],
    output_directory=None,
    quality: int = 90,
    format: Optional[str] = None,  # noqa: A002
    metadata: str = "carry",
    threads: Optional[int] = None,
    wide: bool = True,
    *,
    keep_exif: bool = False,
    hdr: str = "tonemap",
    limits: Optional[Limits] = None,
    progress: Optional[Progress] = None,
    max_side: Optional[int] = None,
    srgb: Union[bool, str] = False,
    srgb_profile: bool = True,
    lossless: bool = False,
    tiff_compression: str = "deflate",
    tiff_level: Optional[int] = None,
) -> list:
    """Converts several files one after the other; returns the (input, output) pairs.

    files: a mapping of input path to output path, or input paths written into
    output_directory with the format's extension (format: "jpeg" by default; .jpg, .png,
    .tif or .webp). The output settings are convert()'s. progress is
    called as progress(fraction, text) for the batch as a whole. The first failure stops
    the batch and is raised.
    """
    if isinstance(files, Mapping):
        pairs = [(os.fsdecode(source), os.fsdecode(target)) for source, target in files.items()]
        fmt = _output_format(format, pairs[0][1] if pairs else None)
    else:
        if output_directory is None:
            raise ValueError("output_directory is needed for a list of inputs")
        fmt = _output_format(format or "jpeg", None)
        extension = _EXTENSIONS[fmt]
        directory = os.fsdecode(output_directory)
        pairs = []
        for source in files:
            source = os.fsdecode(source)
            stem = os.path.splitext(os.path.basename(source))[0]
            pairs.append((source, os.path.join(directory, stem + extension)))
    output = _OutputSettings(max_side, None, srgb, srgb_profile, lossless, tiff_compression, tiff_level)
    converter = _converter(metadata, threads, wide, limits, progress, hdr, output)
    converter.convert_batch(pairs, fmt, max(0, min(int(quality), 100)), keep_exif)
    return pairs

