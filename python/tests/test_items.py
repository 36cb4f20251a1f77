"""Every item of a file: its references in both directions and its coded tiles, against the
answers of the C++ queries that the fixture maker writes (item-queries.txt), and what an item
that the file does not hold brings."""

import hashlib

import pytest

import tessalume


def _hash(data):
    """FNV-1a, 64 bits, as the fixture maker prints it."""
    value = 14695981039346656037
    for byte in data:
        value = ((value ^ byte) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    return f"{value:016x}"


def _joined(ids):
    return ",".join(str(item) for item in ids) or "-"


def _tiles(image):
    try:
        coded = image.coded_tiles()
    except tessalume.Error as error:
        return f"error {error.code}"
    parts = [coded.codec or "-", str(len(coded.tiles))]
    parts += [f"{tile.width}x{tile.height}:{len(tile.data)}:{_hash(tile.data)}" for tile in coded.tiles]
    return " ".join(parts)


def _lines(heif, name):
    """The lines of tests/support/ItemQueryAnswers.hpp, from the module's answers."""
    lines = []
    for item in heif.item_ids:
        image = heif.item(item)
        start = f"{name} {item} "
        lines += [f"{start}from {reference.type} {_joined(reference.item_ids)}" for reference in image.references]
        lines += [f"{start}to {reference.type} {_joined(reference.item_ids)}" for reference in image.referenced_by]
        lines.append(f"{start}tiles {_tiles(image)}")
    return lines


def _answers(fixtures):
    answers = {}
    for line in (fixtures / "item-queries.txt").read_text().splitlines():
        answers.setdefault(line.split(" ", 1)[0], []).append(line)
    return answers


def test_the_answers_cover_grids_av1_and_every_kind_of_reference(fixtures):
    assert list(_answers(fixtures)) == ["phone.heic", "oriented.heic", "deep-alpha.heic", "collection.heic", "av1-grid.avif"]


@pytest.mark.parametrize("name", ["phone.heic", "oriented.heic", "deep-alpha.heic", "collection.heic", "av1-grid.avif"])
def test_every_item_answers_as_the_cpp_queries(fixtures, name):
    assert _lines(tessalume.open(fixtures / name), name) == _answers(fixtures)[name]


def test_what_the_references_and_tiles_say_of_a_grid(fixtures):
    heif = tessalume.open(fixtures / "phone.heic")
    grid = heif.primary
    (tiles,) = grid.references
    assert tiles.type == "dimg" and len(tiles.item_ids) == 4
    thumbnail, exif = grid.referenced_by
    assert (thumbnail.type, exif.type) == ("thmb", "cdsc")
    assert heif.item(thumbnail.item_ids[0]).references == [tessalume.Reference("thmb", (grid.id,))]
    assert heif.item(tiles.item_ids[0]).referenced_by == [tessalume.Reference("dimg", (grid.id,))]
    coded = grid.coded_tiles()
    assert coded.codec == "hvc1" and [(tile.width, tile.height) for tile in coded.tiles] == [(512, 512)] * 4
    # The strict rules frame the same streams.
    strict = tessalume.open(fixtures / "phone.heic", wide=False).primary.coded_tiles()
    assert [hashlib.sha256(tile.data).digest() for tile in strict.tiles] == [hashlib.sha256(tile.data).digest() for tile in coded.tiles]
    assert heif.item(exif.item_ids[0]).coded_tiles() == tessalume.CodedTiles("", [])


def test_av1_tiles_and_their_alpha_plane(fixtures):
    heif = tessalume.open(fixtures / "av1-grid.avif")
    grid = heif.primary
    coded = grid.coded_tiles()
    assert coded.codec == "av01" and len(coded.tiles) == 4
    (alpha,) = grid.aux
    assert alpha.references == [tessalume.Reference("auxl", (grid.id,))]
    assert [reference.type for reference in grid.referenced_by] == ["auxl", "thmb", "cdsc"]


@pytest.mark.parametrize(
    "query",
    [
        lambda image: image.references,
        lambda image: image.referenced_by,
        lambda image: image.coded_tiles(),
    ],
    ids=["references", "referenced_by", "coded_tiles"],
)
@pytest.mark.parametrize("item", [0, 999])
def test_an_item_the_file_does_not_hold_is_the_librarys_no_such_item(fixtures, query, item):
    heif = tessalume.open(fixtures / "phone.heic")
    with pytest.raises(tessalume.NoSuchItemError) as raised:
        query(tessalume.Image(heif, item))
    assert raised.value.code == 8 and raised.value.code_name == "NoSuchItem"
    with pytest.raises(tessalume.NoSuchItemError):
        heif.item(item)
