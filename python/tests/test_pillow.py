"""The Pillow plugin against what Pillow's own plugins do: lazy opening, mode and size, the
info keys, getexif and exif_transpose, draft and thumbnail, frames, saving, failures."""

import io

import numpy
import pytest
from PIL import Image, ImageOps, ImageSequence, UnidentifiedImageError

import tessalume
import tessalume.pillow
from tessalume import _exif
from conftest import corpus_file


def test_register_is_idempotent_and_names_the_format(fixtures):
    tessalume.pillow.register()
    tessalume.pillow.register()
    assert Image.registered_extensions()[".heic"] == "HEIF"
    assert Image.registered_extensions()[".avif"] == "HEIF"
    with Image.open(fixtures / "oriented.heic") as image:
        assert (image.format, image.get_format_mimetype()) == ("HEIF", "image/heif")


def test_opening_is_lazy_and_loading_gives_the_librarys_pixels(fixtures):
    with Image.open(fixtures / "oriented.heic") as image:
        assert image.im is None  # nothing decoded yet
        assert (image.size, image.mode) == ((48, 64), "RGB")
        image.load()
        pixels = numpy.asarray(image)
    assert numpy.array_equal(pixels, tessalume.open(fixtures / "oriented.heic").primary.to_numpy())
    # A file object (read whole) gives what the path (read by the library) gives.
    with Image.open(io.BytesIO((fixtures / "oriented.heic").read_bytes())) as streamed:
        assert streamed.info == Image.open(fixtures / "oriented.heic").info
        assert numpy.array_equal(numpy.asarray(streamed), pixels)


def test_info_keys_as_pillows_plugins_fill_them(fixtures):
    with Image.open(fixtures / "oriented.heic") as image:
        assert set(image.info) == {"exif", "icc_profile", "xmp"}
        assert image.info["exif"].startswith(b"Exif\x00\x00MM\x00*")
        assert len(image.info["icc_profile"]) == 536
        exif = image.getexif()
        assert (exif[0x010F], exif[0x0110]) == ("Tessalume", "Fixture Camera")
        assert exif.get_ifd(0x8769)[0x9003] == "2024:05:06 07:08:09"
        assert exif[0x0112] == 1  # the pixels are upright already
        assert b'tiff:Orientation="1"' in image.info["xmp"]


def test_exif_transpose_leaves_the_upright_image_as_it_is(fixtures):
    with Image.open(fixtures / "oriented.heic") as image:
        transposed = ImageOps.exif_transpose(image)
        assert transposed.size == image.size == (48, 64)
        assert numpy.array_equal(numpy.asarray(transposed), numpy.asarray(image))
    # The stored pixels turned by the stored Orientation (6) are the delivered ones.
    heif = tessalume.open(fixtures / "oriented.heic")
    stored = heif._file.decode(heif.primary.id, True, True, False, 1)
    assert _exif.orientation(heif.primary.exif) == 6
    assert numpy.array_equal(numpy.rot90(numpy.asarray(stored), k=-1), heif.primary.to_numpy())


def test_deep_images_come_as_8_bit_modes(fixtures):
    with Image.open(fixtures / "deep-alpha.heic") as image:
        assert (image.mode, image.size) == ("RGBA", (64, 48))
        pixels = numpy.asarray(image)
    deep = tessalume.open(fixtures / "deep-alpha.heic").primary.to_numpy()
    assert pixels.dtype == numpy.uint8
    assert numpy.abs(pixels.astype(int) - numpy.round(deep / 257.0)).max() <= 1


def test_draft_and_thumbnail_use_the_stored_thumbnail(fixtures):
    with Image.open(fixtures / "phone.heic") as image:
        assert image.size == (1024, 768)
        assert image.draft(None, (2000, 2000)) is None  # larger than any thumbnail
        assert image.draft("RGB", (300, 200)) == ("RGB", (0, 0, 320, 240))
        assert image.size == (320, 240)
        image.load()
        assert numpy.array_equal(numpy.asarray(image), tessalume.open(fixtures / "phone.heic").primary.thumbnails[0].to_numpy())
    with Image.open(fixtures / "phone.heic") as image:
        image.thumbnail((128, 128))
        assert image.size == (128, 96)
    with Image.open(fixtures / "phone.heic") as image:
        image.thumbnail((600, 600))  # beyond the thumbnail: the image itself is reduced
        assert image.size == (600, 450)


def test_frames_are_the_top_level_images(fixtures):
    with Image.open(fixtures / "collection.heic") as image:
        assert (image.n_frames, image.is_animated, image.tell(), image.size) == (3, True, 1, (32, 32))
        sizes = [frame.size for frame in ImageSequence.Iterator(image)]
        assert sizes == [(64, 48), (32, 32), (48, 16)]
        image.seek(2)
        assert (image.tell(), image.size, numpy.asarray(image).shape) == (2, (48, 16), (16, 48, 3))
        with pytest.raises(EOFError):
            image.seek(3)
    with Image.open(fixtures / "oriented.heic") as single:
        assert (single.n_frames, single.is_animated) == (1, False)


def test_saving_as_jpeg_with_the_metadata(fixtures, tmp_path):
    with Image.open(fixtures / "oriented.heic") as image:
        image.save(tmp_path / "out.jpg", exif=image.info["exif"], icc_profile=image.info["icc_profile"], quality=95)
    with Image.open(tmp_path / "out.jpg") as saved:
        assert saved.size == (48, 64)
        assert saved.info["icc_profile"] == tessalume.open(fixtures / "oriented.heic").primary.icc_profile
        assert saved.getexif()[0x0112] == 1


def test_what_pillow_cannot_identify_or_load(fixtures, tmp_path):
    with pytest.raises(UnidentifiedImageError):
        Image.open(io.BytesIO(b"\x00\x00\x00\x18ftypheic" + b"\x00" * 16))
    data = (fixtures / "oriented.heic").read_bytes()
    with pytest.raises(UnidentifiedImageError):
        Image.open(io.BytesIO(data[:200]))
    # Pillow's own bound refuses the declared size first; without it, the library's does.
    with pytest.raises(Image.DecompressionBombError):
        Image.open(fixtures / "huge-declared.heic")
    bound = Image.MAX_IMAGE_PIXELS
    Image.MAX_IMAGE_PIXELS = None
    try:
        with Image.open(fixtures / "huge-declared.heic") as huge:
            assert huge.size == (60000, 60000)
            with pytest.raises(OSError, match="exceeds the limit"):
                huge.load()
    finally:
        Image.MAX_IMAGE_PIXELS = bound


def test_corpus_photo_session(tool, tmp_path):
    # Open with Pillow, read the date and the profile, go through numpy, save as JPEG; the
    # pixels are the C++ tool's.
    path = corpus_file("autumn_1440x960.heic")
    with Image.open(path) as image:
        assert (image.format, image.mode, image.size) == ("HEIF", "RGB", (1440, 960))
        exif = image.getexif()
        icc = image.info.get("icc_profile")
        array = numpy.asarray(image)
        Image.fromarray(array).save(tmp_path / "autumn.jpg", exif=image.info.get("exif", b""), icc_profile=icc)
    import subprocess

    subprocess.run([tool, "convert", "-f", "png", str(path), str(tmp_path / "tool.png")], check=True, capture_output=True)
    assert numpy.array_equal(array, numpy.asarray(Image.open(tmp_path / "tool.png")))
    assert Image.open(tmp_path / "autumn.jpg").size == (1440, 960)
    assert exif is not None


@pytest.mark.parametrize("name", ["example.avif", "example.heic", "alpha_1440x960.heic", "bird_burst.heic"])
def test_corpus_files_open_with_their_sizes(name):
    path = corpus_file(name)
    with Image.open(path) as image:
        primary = tessalume.open(path).primary
        assert image.size == primary.size
        if not primary.refusal:
            image.load()
            assert image.mode in ("RGB", "RGBA")
