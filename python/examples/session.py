#!/usr/bin/python3
"""Opens a photo with PIL.Image.open through the tessalume plugin, reads its EXIF date and ICC
profile, goes through numpy, saves a JPEG with Pillow, and checks that the pixels are the
tessalume tool's (its PNG of the same photo).

    PYTHONPATH=build/release/python python/examples/session.py PHOTO.heic TOOL OUTPUT_DIR
"""

import os
import subprocess
import sys

import numpy
from PIL import Image

import tessalume.pillow  # noqa: F401  (registers the plugin)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    photo, tool, directory = sys.argv[1:]
    with Image.open(photo) as image:
        exif = image.getexif()
        taken = exif.get_ifd(0x8769).get(0x9003) or exif.get(0x0132)
        icc = image.info.get("icc_profile")
        print(f"{photo}: {image.format} {image.mode} {image.size[0]}x{image.size[1]}, {image.n_frames} image(s)")
        print(f"  taken {taken}, Orientation {exif.get(0x0112)}, ICC profile of {len(icc) if icc else 0} bytes")
        array = numpy.asarray(image)
        jpeg = os.path.join(directory, "session.jpg")
        Image.fromarray(array).save(jpeg, quality=90, exif=image.info.get("exif", b""), icc_profile=icc)
    print(f"  numpy {array.shape} {array.dtype}, saved {jpeg}")
    png = os.path.join(directory, "session-tool.png")
    subprocess.run([tool, "convert", "-f", "png", photo, png], check=True, capture_output=True)
    same = numpy.array_equal(array, numpy.asarray(Image.open(png).convert(array.shape[2] == 4 and "RGBA" or "RGB")))
    print(f"  pixels identical to the tool's PNG: {same}")
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
