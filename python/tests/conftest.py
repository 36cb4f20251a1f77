"""Shared fixtures of the Python tests: the writer's fixture files, the corpus, the tool."""

import os
import pathlib
import subprocess

import pytest

CORPUS = pathlib.Path(os.environ.get("TESSALUME_CORPUS", pathlib.Path(__file__).resolve().parents[3] / "shared" / "corpus"))


@pytest.fixture(scope="session")
def fixtures(tmp_path_factory):
    """The directory of the fixtures that the test-side HEIC writer makes."""
    maker = os.environ.get("TESSALUME_FIXTURE_MAKER")
    if not maker:
        pytest.skip("TESSALUME_FIXTURE_MAKER is not set (run through ctest)")
    directory = tmp_path_factory.mktemp("fixtures")
    subprocess.run([maker, str(directory)], check=True)
    return directory


def corpus_file(name):
    """The corpus file's path; the test is skipped when the corpus or the file is absent."""
    path = CORPUS / name
    if not path.is_file():
        pytest.skip(f"corpus file {name} absent")
    return path


@pytest.fixture(scope="session")
def tool():
    """The tessalume tool of this build."""
    path = os.environ.get("TESSALUME_TOOL")
    if not path or not os.path.exists(path):
        pytest.skip("the tessalume tool is not built")
    return path
