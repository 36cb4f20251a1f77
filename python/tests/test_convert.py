"""tessalume.convert and convert_batch: formats, metadata modes, bytes, progress functions."""

import io

import pytest
from PIL import Image as PILImage

import tessalume
from tessalume import _exif


def exif_of(jpeg_or_png):
    return PILImage.open(io.BytesIO(jpeg_or_png)).getexif()


@pytest.mark.parametrize(
    "target, format, magic",
    [("out.jpg", None, b"\xff\xd8"), ("out.jpeg", None, b"\xff\xd8"), ("out.png", None, b"\x89PNG"), ("out.bin", "png", b"\x89PNG")],
)
def test_the_format_comes_from_the_name_or_the_argument(fixtures, tmp_path, target, format, magic):
    tessalume.convert(fixtures / "oriented.heic", tmp_path / target, format=format)
    data = (tmp_path / target).read_bytes()
    assert data.startswith(magic)
    assert PILImage.open(tmp_path / target).size == (48, 64)


def test_an_unknown_format_or_mode_is_a_value_error(fixtures, tmp_path):
    with pytest.raises(ValueError):
        tessalume.convert(fixtures / "oriented.heic", tmp_path / "out.gif")
    with pytest.raises(ValueError):
        tessalume.convert(fixtures / "oriented.heic", tmp_path / "out.jpg", metadata="all")


@pytest.mark.parametrize(
    "metadata, keep_exif, orientation, has_xmp",
    [("carry", False, 1, True), ("strip", False, None, False), ("documented", False, None, False), ("documented", True, 6, False)],
)
def test_metadata_modes(fixtures, metadata, keep_exif, orientation, has_xmp):
    jpeg = tessalume.convert(fixtures / "oriented.heic", None, metadata=metadata, keep_exif=keep_exif)
    image = PILImage.open(io.BytesIO(jpeg))
    assert image.getexif().get(0x0112) == orientation
    assert (b"http://ns.adobe.com/xap/1.0/" in jpeg) == has_xmp
    # Upright pixels unless the stored block and orientation are kept.
    assert image.size == ((64, 48) if keep_exif else (48, 64))
    assert "icc_profile" in image.info


def test_bytes_in_bytes_out_equals_file_to_file(fixtures, tmp_path):
    source = fixtures / "phone.heic"
    tessalume.convert(source, tmp_path / "a.jpg", quality=80)
    assert tessalume.convert(source.read_bytes(), None, quality=80) == (tmp_path / "a.jpg").read_bytes()
    with open(source, "rb") as stream:
        tessalume.convert(stream, tmp_path / "b.jpg", quality=80)
    assert (tmp_path / "b.jpg").read_bytes() == (tmp_path / "a.jpg").read_bytes()


def test_thumbnail_conversion(fixtures):
    png = tessalume.convert(fixtures / "phone.heic", None, format="png", thumbnail=True)
    assert PILImage.open(io.BytesIO(png)).size == (320, 240)


def test_a_python_progress_function_is_called_in_order(fixtures, tmp_path):
    seen = []
    tessalume.convert(fixtures / "oriented.heic", tmp_path / "out.jpg", progress=lambda value, text: seen.append((value, text)))
    values = [value for value, _ in seen]
    assert values == sorted(values) and values[0] == 0 and values[-1] == 1
    assert seen[0][1] == "oriented.heic - Reading HEIC file"


def test_what_the_progress_function_raises_ends_the_conversion(fixtures, tmp_path):
    class Stop(Exception):
        pass

    def stop(value, text):
        if value > 0.3:
            raise Stop(text)

    with pytest.raises(Stop):
        tessalume.convert(fixtures / "oriented.heic", tmp_path / "out.jpg", progress=stop)
    assert not (tmp_path / "out.jpg").exists()


def test_batches_from_a_mapping_or_a_list(fixtures, tmp_path):
    names = ["oriented.heic", "phone.heic", "collection.heic"]
    seen = []
    pairs = tessalume.convert_batch([fixtures / name for name in names], tmp_path, format="png", progress=lambda v, t: seen.append(v))
    assert [pair[1] for pair in pairs] == [str(tmp_path / (name[:-5] + ".png")) for name in names]
    assert all(PILImage.open(target).format == "PNG" for _, target in pairs)
    assert seen[-1] == 1.0
    mapping = {fixtures / "oriented.heic": tmp_path / "x.jpg"}
    tessalume.convert_batch(mapping)
    assert PILImage.open(tmp_path / "x.jpg").format == "JPEG"
    with pytest.raises(ValueError):
        tessalume.convert_batch([fixtures / "oriented.heic"])


def test_a_batch_stops_at_its_first_failure(fixtures, tmp_path):
    (tmp_path / "a-not.heic").write_bytes(b"not a photo")
    with pytest.raises(tessalume.NotHEIFError):
        tessalume.convert_batch([tmp_path / "a-not.heic", fixtures / "oriented.heic"], tmp_path)


def test_carried_exif_is_upright_in_the_plugin_and_the_converter_alike(fixtures):
    jpeg = tessalume.convert(fixtures / "oriented.heic", None, metadata="carry")
    carried = PILImage.open(io.BytesIO(jpeg)).info["exif"]
    stored = tessalume.open(fixtures / "oriented.heic").primary.exif
    assert _exif.orientation(carried[6:]) == 1 == _exif.orientation(_exif.upright(stored))
