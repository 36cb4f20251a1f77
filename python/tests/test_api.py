"""tessalume.open and its images: sizes, modes, metadata, thumbnails, auxiliary images and
the pixels, against the fixtures' known contents, the corpus and the C++ tool's output."""

import io
import os
import subprocess

import numpy
import pytest
from PIL import Image as PILImage

import tessalume
from tessalume import _exif
from conftest import corpus_file


@pytest.mark.parametrize("how", ["path", "pathlike", "bytes", "bytearray", "memoryview", "file object"])
def test_every_kind_of_source_opens_the_same_file(fixtures, how):
    path = fixtures / "oriented.heic"
    data = path.read_bytes()
    source = {
        "path": str(path),
        "pathlike": path,
        "bytes": data,
        "bytearray": bytearray(data),
        "memoryview": memoryview(data),
        "file object": io.BytesIO(data),
    }[how]
    heif = tessalume.open(source)
    assert heif.path == (str(path) if how in ("path", "pathlike") else "")
    assert [image.size for image in heif.images] == [(48, 64)]
    assert numpy.array_equal(heif.primary.to_numpy(), tessalume.open(data).primary.to_numpy())


def test_an_image_says_what_it_holds(fixtures):
    # Stored 64x48 with irot: upright 48x64; EXIF, XMP and ICC from the writer.
    image = tessalume.open(fixtures / "oriented.heic").primary
    assert (image.size, image.mode, image.bit_depth, image.has_alpha, image.is_primary) == ((48, 64), "RGB", 8, False, True)
    assert image.item_type == "hvc1"
    assert image.exif[:4] == b"MM\x00*"
    assert _exif.orientation(image.exif) == 6
    assert b'tiff:Orientation="6"' in image.xmp
    assert len(image.icc_profile) == 536
    assert [thumbnail.size for thumbnail in image.thumbnails] == [(24, 32)]
    assert image.aux == [] and image.aux_type == "" and image.refusal == ""


def test_deep_images_with_alpha(fixtures):
    image = tessalume.open(fixtures / "deep-alpha.heic").primary
    assert (image.size, image.mode, image.bit_depth, image.has_alpha) == ((64, 48), "RGBA", 10, True)
    deep = image.to_numpy()
    assert (deep.shape, deep.dtype) == ((48, 64, 4), numpy.uint16)
    # 10-bit samples scaled to the whole 16-bit range, as the 16-bit PNG has them.
    assert deep.max() > 1023
    shallow = image.to_numpy(keep_depth=False, keep_alpha=False)
    assert (shallow.shape, shallow.dtype) == ((48, 64, 3), numpy.uint8)
    assert numpy.abs(shallow.astype(int) - numpy.round(deep[..., :3] / 257.0)).max() <= 1
    assert [(aux.aux_type, aux.size, aux.mode) for aux in image.aux] == [("urn:mpeg:hevc:2015:auxid:1", (64, 48), "L")]
    # The monochrome alpha image as its own grey picture, the image's alpha channel.
    alpha = image.aux[0].to_numpy()
    assert (alpha.shape, alpha.dtype) == ((48, 64, 1), numpy.uint8)
    assert numpy.abs(alpha[..., 0].astype(int) - numpy.round(deep[..., 3] / 257.0)).max() <= 1


def test_top_level_images_in_file_order(fixtures):
    heif = tessalume.open(fixtures / "collection.heic")
    assert [image.size for image in heif.images] == [(64, 48), (32, 32), (48, 16)]
    assert heif.primary.size == (32, 32) and heif.primary_index == 1
    assert len(heif) == 3 and [image.id for image in heif] == [heif[i].id for i in range(3)]
    assert [image.is_primary for image in heif.images] == [False, True, False]


def test_to_numpy_is_the_decoded_canvas_without_a_copy(fixtures):
    image = tessalume.open(fixtures / "oriented.heic").primary
    pixels = image.decode()
    view = memoryview(pixels)
    assert (view.shape, view.format, view.readonly) == ((64, 48, 3), "B", False)
    array = numpy.asarray(pixels)
    assert numpy.shares_memory(array, numpy.asarray(pixels))
    array[0, 0, 0] ^= 0xFF  # writable, and the same memory as the Pixels object's
    assert numpy.asarray(pixels)[0, 0, 0] == array[0, 0, 0]
    assert pixels.tobytes() == array.tobytes()
    del pixels, view
    assert array.sum() > 0  # the array keeps the canvas alive
    assert numpy.array_equal(numpy.asarray(image), image.to_numpy())


def tool_png(tool, source, target, *options):
    subprocess.run([tool, "convert", *options, "-f", "png", str(source), str(target)], check=True, capture_output=True)
    return numpy.asarray(PILImage.open(target))


@pytest.mark.parametrize(
    "name", ["autumn_1440x960.heic", "grid_960x640.heic", "alpha_1440x960.heic", "rainbow-451x461.heic", "overlay_1000x680.heic", "zPug_3.heic"]
)
def test_corpus_pixels_are_the_tools(tool, tmp_path, name):
    path = corpus_file(name)
    image = tessalume.open(path).primary
    ours = image.to_numpy(keep_depth=False)
    expected = tool_png(tool, path, tmp_path / "out.png")
    assert ours.shape == expected.shape
    assert numpy.array_equal(ours, expected)


def test_corpus_deep_pixels_are_the_tools_16_bit_png(tool, tmp_path):
    path = corpus_file("RGB_10__128x128.heif")
    image = tessalume.open(path).primary
    assert image.bit_depth == 10
    ours = image.to_numpy()
    subprocess.run([tool, "convert", "-f", "png", str(path), str(tmp_path / "deep.png")], check=True, capture_output=True)
    data = (tmp_path / "deep.png").read_bytes()
    assert data[24] == 16  # IHDR bit depth
    # Pillow reads 16-bit RGB PNGs as 8-bit: compare at 8 bits.
    expected = numpy.asarray(PILImage.open(tmp_path / "deep.png").convert("RGB"))
    assert numpy.abs((ours >> 8).astype(int) - expected).max() <= 1


def test_corpus_collection_and_auxiliary_images():
    heif = tessalume.open(corpus_file("random_collection_1440x960.heic"))
    assert len(heif.images) == 4
    assert all(image.size[0] > 0 for image in heif.images)
    # The primary image is shown, though a tone map derives from it.
    samsung = tessalume.open(corpus_file("samsung_gainmap_aux_YCbCr.heic"))
    assert [image.id for image in samsung.images] == [samsung.primary.id]
    assert [aux.aux_type for aux in samsung.primary.aux] == ["urn:com:samsung:photo:2024:aux:hdrgainmap"]


def test_corpus_metadata():
    image = tessalume.open(corpus_file("L_exif_xmp_iptc.heic")).primary
    assert image.exif[:4] in (b"MM\x00*", b"II*\x00")
    assert b"xmpmeta" in image.xmp


def test_the_strict_rules_refuse_what_the_wide_ones_take(fixtures):
    strict = tessalume.open(fixtures / "deep-alpha.heic", wide=False)
    with pytest.raises(tessalume.UnsupportedError):
        strict.primary.to_numpy()
    assert strict.primary.refusal
    assert tessalume.open(fixtures / "oriented.heic", wide=False).primary.to_numpy().shape == (64, 48, 3)


def test_exif_orientation_edits_are_bounded():
    little = b"II*\x00\x08\x00\x00\x00\x01\x00\x12\x01\x03\x00\x01\x00\x00\x00\x06\x00\x00\x00\x00\x00\x00\x00"
    assert _exif.orientation(little) == 6
    assert _exif.orientation(_exif.upright(little)) == 1
    hostile = [b"", b"II*\x00", b"MM\x00*\xff\xff\xff\xff", b"II*\x00\x08\x00\x00\x00\xff\xff", little[:20], b"XX*\x00" + little[4:]]
    for block in hostile:
        assert _exif.orientation(block) is None
        assert _exif.upright(block) == block
    assert _exif.upright_xmp(b'<a tiff:Orientation="8"/><tiff:Orientation>3</tiff:Orientation>') == (
        b'<a tiff:Orientation="1"/><tiff:Orientation>1</tiff:Orientation>'
    )


def test_hdr_photos_tone_mapped_kept_or_read_as_coded(fixtures, tool, tmp_path):
    image = tessalume.open(fixtures / "pq.heic").primary
    assert (image.dynamic_range, image.bit_depth) == ("pq", 10)
    assert tessalume.open(fixtures / "oriented.heic").primary.dynamic_range == "sdr"
    mapped = image.to_numpy(keep_depth=False)
    kept = image.to_numpy(hdr="keep")
    coded = image.to_numpy(hdr="documented", keep_depth=False)
    assert (mapped.dtype, kept.dtype) == (numpy.uint8, numpy.uint16)
    assert not numpy.array_equal(mapped, coded)
    # As the tool converts it by default (tone-mapped, a 16-bit PNG, which Pillow reads by
    # its high bytes).
    deep = image.to_numpy()
    assert deep.dtype == numpy.uint16
    assert numpy.array_equal((deep >> 8).astype(numpy.uint8), tool_png(tool, fixtures / "pq.heic", tmp_path / "pq.png"))
    assert numpy.abs(mapped.astype(int) - numpy.round(deep / 257.0)).max() <= 1
    with pytest.raises(ValueError):
        image.to_numpy(hdr="bright")
    png = tessalume.convert(fixtures / "pq.heic", None, format="png", hdr="keep")
    assert b"cICP" in png and png[24] == 16
