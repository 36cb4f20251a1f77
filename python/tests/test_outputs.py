"""convert's TIFF and WebP, and its output settings: longer side, thumbnail size, sRGB, lossless."""

import io

import numpy
import pytest
from PIL import Image as PILImage
from PIL import ImageCms

import tessalume


def opened(data):
    image = PILImage.open(io.BytesIO(data))
    image.load()
    return image


@pytest.mark.parametrize(
    "target, format, magic, pil_format",
    [
        ("out.tif", None, (b"II*\0", b"MM\0*"), "TIFF"),
        ("out.TIFF", None, (b"II*\0", b"MM\0*"), "TIFF"),
        ("out.webp", None, (b"RIFF",), "WEBP"),
        ("out.bin", "tiff", (b"II*\0", b"MM\0*"), "TIFF"),
        ("out.bin", "WebP", (b"RIFF",), "WEBP"),
    ],
)
def test_tiff_and_webp_by_name_or_argument(fixtures, tmp_path, target, format, magic, pil_format):
    tessalume.convert(fixtures / "oriented.heic", tmp_path / target, format=format)
    data = (tmp_path / target).read_bytes()
    assert data[:4] in magic  # a TIFF in the byte order of the EXIF block it carries
    image = opened(data)
    assert image.format == pil_format
    assert image.size == (48, 64)


def test_tiff_and_lossless_webp_have_the_pngs_pixels(fixtures):
    source = fixtures / "phone.heic"
    png = numpy.asarray(opened(tessalume.convert(source, None, format="png")))
    for compression in ("deflate", "lzw", "none"):
        tiff = tessalume.convert(source, None, format="tiff", tiff_compression=compression)
        assert numpy.array_equal(numpy.asarray(opened(tiff)), png), compression
    webp = tessalume.convert(source, None, format="webp", lossless=True)
    assert numpy.array_equal(numpy.asarray(opened(webp).convert("RGB")), png)
    lossy = numpy.asarray(opened(tessalume.convert(source, None, format="webp", quality=90)).convert("RGB"))
    assert lossy.shape == png.shape and not numpy.array_equal(lossy, png)


def test_tiff_compression_and_level_shape_the_file(fixtures):
    source = fixtures / "phone.heic"
    sizes = {
        (compression, level): len(tessalume.convert(source, None, format="tiff", tiff_compression=compression, tiff_level=level))
        for compression, level in [("none", None), ("lzw", None), ("deflate", 1), ("deflate", 9)]
    }
    assert sizes[("none", None)] > 1024 * 768 * 3
    assert sizes[("deflate", 9)] < sizes[("deflate", 1)] < sizes[("none", None)]
    assert sizes[("lzw", None)] < sizes[("none", None)]
    assert opened(tessalume.convert(source, None, format="tiff", tiff_compression="lzw")).info["compression"] == "tiff_lzw"


@pytest.mark.parametrize(
    "fixture, max_side, size",
    [("phone.heic", 512, (512, 384)), ("oriented.heic", 32, (24, 32)), ("oriented.heic", 1000, (48, 64))],
)
def test_max_side_scales_down_never_up(fixtures, fixture, max_side, size):
    for format in ("jpeg", "png", "tiff", "webp"):
        assert opened(tessalume.convert(fixtures / fixture, None, format=format, max_side=max_side)).size == size, format


def test_max_side_applies_to_a_batch(fixtures, tmp_path):
    pairs = tessalume.convert_batch([fixtures / "phone.heic"], tmp_path, format="webp", max_side=100, lossless=True)
    assert pairs == [(str(fixtures / "phone.heic"), str(tmp_path / "phone.webp"))]
    assert PILImage.open(tmp_path / "phone.webp").size == (100, 75)


@pytest.mark.parametrize("thumbnail_size, size", [(320, (320, 240)), (100, (100, 75)), (500, (500, 375))])
def test_thumbnail_size_is_the_longer_side(fixtures, thumbnail_size, size):
    png = tessalume.convert(fixtures / "phone.heic", None, format="png", thumbnail=True, thumbnail_size=thumbnail_size)
    assert opened(png).size == size


def test_a_thumbnail_larger_than_the_image_is_the_librarys_error(fixtures):
    with pytest.raises(tessalume.InvalidArgumentError, match="Thumbnail size 5000 exceeds the image's size 1024x768"):
        tessalume.convert(fixtures / "phone.heic", None, thumbnail=True, thumbnail_size=5000)


def profile_description(image):
    data = image.info.get("icc_profile")
    if not data:
        return None
    return ImageCms.getProfileDescription(ImageCms.ImageCmsProfile(io.BytesIO(data))).strip()


@pytest.mark.parametrize("format", ["png", "tiff", "webp"])
def test_srgb_converts_the_pixels_and_writes_the_srgb_profile_or_none(fixtures, format):
    source = fixtures / "display-p3.heic"
    settings = {"lossless": True} if format == "webp" else {}
    as_coded = opened(tessalume.convert(source, None, format=format, **settings))
    converted = opened(tessalume.convert(source, None, format=format, srgb=True, **settings))
    relative = opened(tessalume.convert(source, None, format=format, srgb="relative", **settings))
    untagged = opened(tessalume.convert(source, None, format=format, srgb=True, srgb_profile=False, **settings))
    assert as_coded.info["icc_profile"] == tessalume.open(source).primary.icc_profile
    assert profile_description(converted).startswith("sRGB") and profile_description(relative).startswith("sRGB")
    assert profile_description(untagged) is None
    coded, srgb = numpy.asarray(as_coded.convert("RGB"), int), numpy.asarray(converted.convert("RGB"), int)
    assert not numpy.array_equal(coded, srgb)
    assert numpy.array_equal(srgb, numpy.asarray(untagged.convert("RGB"), int))
    # The same colours through Pillow's own Little CMS, within a level or two.
    reference = ImageCms.profileToProfile(as_coded.convert("RGB"), io.BytesIO(as_coded.info["icc_profile"]), ImageCms.createProfile("sRGB"))
    assert numpy.abs(numpy.asarray(reference, int) - srgb).max() <= 2


@pytest.mark.parametrize(
    "settings, message",
    [
        ({"format": "gif"}, "unknown output format 'gif'"),
        ({"max_side": 0}, "max_side must be"),
        ({"max_side": -5}, "max_side must be"),
        ({"max_side": 2.5}, "max_side must be"),
        ({"thumbnail": True, "thumbnail_size": 0}, "thumbnail_size must be"),
        ({"srgb": "absolute"}, "srgb must be"),
        ({"tiff_compression": "jpeg"}, "tiff_compression must be"),
        ({"tiff_level": 0}, "tiff_level must be"),
        ({"tiff_level": 10}, "tiff_level must be"),
    ],
)
def test_an_output_setting_out_of_range_is_a_value_error(fixtures, tmp_path, settings, message):
    with pytest.raises(ValueError, match=message):
        tessalume.convert(fixtures / "oriented.heic", tmp_path / "out.tif", **settings)
    assert not (tmp_path / "out.tif").exists()


def test_the_converter_object_reads_its_output_settings_back():
    converter = tessalume._tessalume.Converter()
    assert (converter.max_side, converter.thumbnail_size, converter.webp_lossless) == (0, 0, False)
    assert converter.tiff_compression == tessalume._tessalume.TIFFCompression.DEFLATE and converter.tiff_compression_level == -1
    assert not converter.srgb.enabled
    converter.max_side, converter.thumbnail_size, converter.webp_lossless = 2048, 320, True
    converter.set_tiff_compression(tessalume._tessalume.TIFFCompression.LZW, 12)
    converter.srgb = tessalume._tessalume.SRGBConversion(True, tessalume._tessalume.RenderingIntent.RELATIVE_COLORIMETRIC, False)
    assert (converter.max_side, converter.thumbnail_size, converter.webp_lossless) == (2048, 320, True)
    assert converter.tiff_compression == tessalume._tessalume.TIFFCompression.LZW and converter.tiff_compression_level == 9
    srgb = converter.srgb
    assert srgb.enabled and srgb.intent == tessalume._tessalume.RenderingIntent.RELATIVE_COLORIMETRIC and not srgb.write_profile
