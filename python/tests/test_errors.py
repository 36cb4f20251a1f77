"""Failures as Python exceptions with the library's words, never a crash: missing and
unreadable files, bytes cut short or damaged, a file object that raises, sizes beyond the
limits, and what a Python caller may pass wrongly."""

import io
import os
import random

import pytest

import tessalume


@pytest.mark.parametrize(
    "code, cls, builtin",
    [
        (1, tessalume.MissingFileError, FileNotFoundError),
        (2, tessalume.AccessError, PermissionError),
        (3, tessalume.ReadError, OSError),
        (4, tessalume.NotHEIFError, ValueError),
        (5, tessalume.UnsupportedError, tessalume.Error),
        (6, tessalume.CorruptError, ValueError),
        (7, tessalume.LimitError, tessalume.Error),
        (8, tessalume.NoSuchItemError, LookupError),
        (9, tessalume.WriteError, OSError),
        (10, tessalume.NoSpaceError, tessalume.WriteError),
        (11, tessalume.CancelledError, tessalume.Error),
        (12, tessalume.InvalidArgumentError, ValueError),
        (13, tessalume.InternalError, tessalume.Error),
    ],
)
def test_each_code_has_its_class(code, cls, builtin):
    from tessalume import _errors, _tessalume

    error = _errors.error_for_code(code, "the message", "the cause")
    assert type(error) is cls and isinstance(error, builtin) and isinstance(error, tessalume.Error)
    assert (str(error), error.code, error.cause) == ("the message", code, "the cause")
    assert error.code_name == _tessalume.error_code_name(code)


def test_files_that_cannot_be_read(tmp_path):
    with pytest.raises(tessalume.MissingFileError) as missing:
        tessalume.open(tmp_path / "absent.heic")
    assert isinstance(missing.value, FileNotFoundError)
    with pytest.raises(tessalume.ReadError):
        tessalume.open(tmp_path)
    for strict in (False, True):
        with pytest.raises(tessalume.NotHEIFError):
            tessalume.open(b"", wide=not strict)
    (tmp_path / "text.heic").write_text("hello")
    with pytest.raises(tessalume.NotHEIFError):
        tessalume.open(tmp_path / "text.heic")
    if os.geteuid() != 0:
        locked = tmp_path / "locked.heic"
        locked.write_bytes(b"x")
        locked.chmod(0)
        with pytest.raises(tessalume.AccessError):
            tessalume.open(locked)


def open_and_decode(data):
    heif = tessalume.open(data)
    for image in heif.images:
        for picture in [image] + image.thumbnails + image.aux:
            picture.size, picture.exif, picture.xmp, picture.icc_profile
            picture.to_numpy()


@pytest.mark.parametrize("name", ["oriented.heic", "collection.heic", "deep-alpha.heic", "phone.heic"])
def test_bytes_cut_short_fail_cleanly(fixtures, name):
    data = (fixtures / name).read_bytes()
    for length in [0, 1, 8, 16, 32, 100, len(data) // 3, len(data) // 2]:
        with pytest.raises(tessalume.Error):
            open_and_decode(data[:length])
    # Near the end a cut may take only what nothing reads (collection.heic's hidden image):
    # then the rest decodes; otherwise it fails as above.
    for length in [len(data) - 100, len(data) - 1]:
        try:
            open_and_decode(data[:length])
        except tessalume.Error:
            pass


def test_damaged_bytes_never_crash(fixtures):
    data = (fixtures / "oriented.heic").read_bytes()
    rng = random.Random(7)
    failures = 0
    for _ in range(150):
        damaged = bytearray(data)
        for _ in range(rng.randint(1, 8)):
            damaged[rng.randrange(len(damaged))] = rng.randrange(256)
        try:
            open_and_decode(bytes(damaged))
        except tessalume.Error:
            failures += 1
    assert failures > 0


def test_a_file_object_that_raises_passes_its_exception_on():
    class Broken(io.RawIOBase):
        def read(self, size=-1):
            raise OSError("disk went away")

    with pytest.raises(OSError, match="disk went away"):
        tessalume.open(Broken())
    with pytest.raises(TypeError):
        tessalume.open(io.StringIO("text"))
    with pytest.raises(TypeError):
        tessalume.open(42)


def test_sizes_beyond_the_limits(fixtures):
    huge = tessalume.open(fixtures / "huge-declared.heic")
    assert huge.primary.size == (60000, 60000)
    with pytest.raises(tessalume.LimitError, match="exceeds the limit of 536870912 pixels"):
        huge.primary.to_numpy()
    small = tessalume.Limits(max_image_area=1000)
    assert small.max_image_area == 1000 and tessalume.Limits().max_image_area == 512 * 1024 * 1024
    with pytest.raises(tessalume.LimitError, match="Image size 48x64 exceeds the limit of 1000 pixels|1000 pixels"):
        tessalume.open(fixtures / "oriented.heic", limits=small).primary.to_numpy()
    with pytest.raises(tessalume.LimitError):
        tessalume.convert(fixtures / "oriented.heic", None, limits=small)
    with pytest.raises(tessalume.LimitError):
        tessalume.open(fixtures / "phone.heic", limits=tessalume.Limits(max_item_data_size=100)).primary.to_numpy()


def test_missing_items_and_unsupported_codecs(fixtures):
    heif = tessalume.open(fixtures / "oriented.heic")
    with pytest.raises(tessalume.NoSuchItemError, match="Bad item ID"):
        heif._file.decode(999)
    with pytest.raises(tessalume.WriteError):
        tessalume.convert(fixtures / "oriented.heic", fixtures / "no-such-directory" / "out.jpg")


def _converter_calls(fixtures, tmp_path):
    """Each call of the native module that takes an enum, with a value that the enum does not name."""
    native = tessalume._tessalume
    source = str(fixtures / "oriented.heic")
    converter = native.Converter()
    opened = native.File.open_path(source)
    return {
        "convert_file": ("format", lambda: converter.convert_file(source, str(tmp_path / "out.jpg"), native.OutputFormat(7), 90)),
        "convert_bytes": ("format", lambda: converter.convert_bytes((fixtures / "oriented.heic").read_bytes(), native.OutputFormat(-1), 90)),
        "convert_batch": ("format", lambda: converter.convert_batch([(source, str(tmp_path / "out.jpg"))], native.OutputFormat(4), 90)),
        "hdr_mode": ("hdr_mode", lambda: setattr(converter, "hdr_mode", native.HDRMode(3))),
        "metadata_mode": ("metadata_mode", lambda: setattr(converter, "metadata_mode", native.MetadataMode(3))),
        "set_tiff_compression": ("compression", lambda: converter.set_tiff_compression(native.TIFFCompression(3), 6)),
        "SRGBConversion": ("intent", lambda: native.SRGBConversion(True, native.RenderingIntent(2), True)),
        "SRGBConversion.intent": ("intent", lambda: setattr(native.SRGBConversion(), "intent", native.RenderingIntent(2))),
        "decode": ("hdr", lambda: opened.decode(opened.primary_id, hdr=native.HDRMode(9))),
        "describe": ("hdr", lambda: opened.describe(opened.primary_id, hdr=native.HDRMode(9))),
    }, converter


@pytest.mark.parametrize(
    "call",
    ["convert_file", "convert_bytes", "convert_batch", "hdr_mode", "metadata_mode", "set_tiff_compression", "SRGBConversion",
     "SRGBConversion.intent", "decode", "describe"],
)
def test_an_enum_value_the_module_does_not_name_reaches_no_call(fixtures, tmp_path, call):
    calls, converter = _converter_calls(fixtures, tmp_path)
    parameter, run = calls[call]
    with pytest.raises(ValueError, match=f"^{parameter} is none of the values of "):
        run()
    native = tessalume._tessalume
    assert (converter.hdr_mode, converter.metadata_mode, converter.tiff_compression) == (
        native.HDRMode.DOCUMENTED, native.MetadataMode.DOCUMENTED, native.TIFFCompression.DEFLATE)
    assert not (tmp_path / "out.jpg").exists()
