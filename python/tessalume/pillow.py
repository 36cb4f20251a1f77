"""A Pillow plugin: ``import tessalume.pillow`` (or ``tessalume.pillow.register()``) makes
``PIL.Image.open`` read HEIC, HEIF and AVIF files through Tessalume.

- The size and metadata are known on open; the pixels are decoded on load (lazily).
- Pixels are delivered upright (the file's rotation, mirror and crop applied, as every HEIF
  reader must), so info["exif"] has its Orientation set to 1 and ImageOps.exif_transpose
  leaves the image as it is; the XMP packet's tiff:Orientation is set to 1 as well.
- info["exif"] is b"Exif\\0\\0" and the TIFF structure, as Pillow's JPEG plugin gives it, so
  ``im.save("x.jpg", exif=im.info["exif"])`` works; info["icc_profile"] and info["xmp"]
  hold the bytes.
- Images deeper than 8 bits come as 8-bit "RGB"/"RGBA" (Pillow has no 16-bit RGB mode);
  tessalume.open(...).primary.to_numpy() gives the full depth.
- draft(), which Image.thumbnail() calls, decodes a stored thumbnail instead of the image
  when one is at least as large as asked.
- A file of several top-level images has them as frames (n_frames, seek, tell) in file
  order; open() starts on the primary image, whose index is ``primary_index``.
"""

from __future__ import annotations

from PIL import Image, ImageFile

import tessalume

from . import _exif

FORMAT = "HEIF"
_BRANDS = {
    b"heic", b"heix", b"heim", b"heis", b"hevc", b"hevx", b"hevm", b"hevs",
    b"mif1", b"msf1", b"miaf", b"avif", b"avis", b"MiHE", b"MiHB", b"MiPr",
}
_EXTENSIONS = [".heic", ".heif", ".hif", ".heics", ".heifs", ".avif", ".avifs"]
_PILLOW_MODES = {1: "L", 3: "RGB", 4: "RGBA"}


def _accept(prefix: bytes) -> bool:
    return prefix[4:8] == b"ftyp" and prefix[8:12] in _BRANDS


# Newer Pillow makes `mode` a read-only property over `_mode`; older ones have a plain attribute.
_MODE_IS_PROPERTY = isinstance(getattr(Image.Image, "mode", None), property)


def _info(image: "tessalume.Image") -> dict:
    """Pillow's info keys for the image's metadata."""
    info = {}
    exif = image.exif
    if exif is not None:
        info["exif"] = b"Exif\x00\x00" + _exif.upright(exif)
    icc = image.icc_profile
    if icc is not None:
        info["icc_profile"] = icc
    xmp = image.xmp
    if xmp is not None:
        info["xmp"] = _exif.upright_xmp(xmp)
    return info


class TessalumeImageFile(ImageFile.ImageFile):
    """A HEIF file opened by Pillow through Tessalume."""

    format = FORMAT
    format_description = "HEIF image (Tessalume)"

    def _open(self) -> None:
        # A photo opened by its path is read by the library as it needs it; a file object whole.
        source = self.filename if isinstance(self.filename, str) and self.filename else self.fp
        try:
            self._heif = tessalume.open(source)
        except tessalume.Error as error:
            # Pillow then goes on to its other plugins and ends in UnidentifiedImageError.
            raise SyntaxError(str(error)) from error
        self._frames = self._heif.images
        if not self._frames:
            raise SyntaxError("No image in the file")
        self.n_frames = len(self._frames)
        self.is_animated = self.n_frames > 1
        self.primary_index = self._heif.primary_index
        self._select(self.primary_index)

    def _select(self, index: int) -> None:
        self._frame = index
        image = self._frames[index]
        self._decode_id = image.id
        width, height, channels, _ = image._format()
        self._set_mode(_PILLOW_MODES.get(channels, "RGB"))
        self._size = (width, height)
        self.info = _info(image)
        self.tile = []
        self.im = None

    def seek(self, frame: int) -> None:
        if not self._seek_check(frame):
            return
        self._select(frame)

    def tell(self) -> int:
        return self._frame

    def draft(self, mode, size):
        """Picks the smallest stored thumbnail at least `size` large, before loading."""
        if size is None or self.im is not None:
            return None
        best = None
        for thumbnail in self._frames[self._frame].thumbnails:
            try:
                width, height, channels, _ = thumbnail._format()
            except tessalume.Error:
                continue
            if thumbnail.refusal or width < size[0] or height < size[1] or width * height >= self._size[0] * self._size[1]:
                continue
            if best is None or width * height < best[1][0] * best[1][1]:
                best = (thumbnail, (width, height), channels)
        if best is None:
            return None
        thumbnail, self._size, channels = best
        self._decode_id = thumbnail.id
        self._set_mode(_PILLOW_MODES.get(channels, "RGB"))
        return self.mode, (0, 0) + self._size

    def load(self):
        if self.im is None:
            try:
                pixels = self._heif._file.decode(self._decode_id, True, False, True, tessalume._threads(None))
            except tessalume.Error as error:
                raise OSError(str(error)) from error
            mode = _PILLOW_MODES[pixels.channels]
            size = (pixels.width, pixels.height)
            # Pillow's decoders take bytes only, which they unpack into Pillow's own layout.
            self.im = Image.frombuffer(mode, size, pixels.tobytes(), "raw", mode, 0, 1).im
            self._set_mode(mode)
            self._size = size
        return Image.Image.load(self)

    def _set_mode(self, mode: str) -> None:
        if _MODE_IS_PROPERTY:
            self._mode = mode
        else:
            self.mode = mode

    def getxmp(self) -> dict:
        """The XMP packet as a dictionary (Pillow's getxmp; needs defusedxml)."""
        return self._getxmp(self.info["xmp"]) if "xmp" in self.info else {}


_registered = False


def register() -> None:
    """Lets PIL.Image.open read HEIC, HEIF and AVIF files; calling it again does nothing."""
    global _registered
    if _registered:
        return
    Image.register_open(FORMAT, TessalumeImageFile, _accept)
    Image.register_extensions(FORMAT, _EXTENSIONS)
    Image.register_mime(FORMAT, "image/heif")
    _registered = True


register()
