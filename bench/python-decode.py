#!/usr/bin/python3
"""Decoding a 12-megapixel photo to a numpy array from Python, beside the C++ tool, and the
scaling of threads that each decode or convert a file of their own (the GIL released).

    bench/python-decode.py BUILD_DIR INPUT_DIR [ROUNDS]

INPUT_DIR as bench_make-inputs wrote it (photo-12mp.heic; real-photo-12mp.heic is used where
present). BUILD_DIR is a build with the Python module (BUILD_DIR/python) and the tool.
Prints the median wall time of each case, in seconds.
"""

import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time


def median_time(work, rounds):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def in_threads(count, work):
    threads = [threading.Thread(target=work, args=(index,)) for index in range(count)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    build, inputs = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    sys.path.insert(0, os.path.join(build, "python"))
    import tessalume

    photo = os.path.join(inputs, "real-photo-12mp.heic")
    if not os.path.exists(photo):
        photo = os.path.join(inputs, "photo-12mp.heic")
    tool = os.path.join(build, "tools", "tessalume")
    cores = os.cpu_count() or 1
    print(f"input {os.path.basename(photo)}, {cores} cores, median of {rounds}")

    def decode(threads):
        return lambda: tessalume.open(photo).primary.to_numpy(threads=threads)

    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "out")
        cases = [
            ("python to_numpy, 1 thread", decode(1)),
            (f"python to_numpy, {cores} threads", decode(cores)),
            ("tool to PNG (-z 0, 1 thread)", lambda: subprocess.run([tool, "convert", "-z", "0", "-t", "1", "-f", "png", photo, out + ".png"], check=True, capture_output=True)),
            ("tool to JPEG q90 (1 thread)", lambda: subprocess.run([tool, "convert", "-t", "1", "-f", "jpeg", photo, out + ".jpg"], check=True, capture_output=True)),
            ("python convert JPEG q90, 1 thread", lambda: tessalume.convert(photo, out + ".jpg", threads=1)),
        ]
        for name, work in cases:
            try:
                print(f"{name:40s} {median_time(work, rounds):8.3f}")
            except subprocess.CalledProcessError as error:
                print(f"{name:40s} failed: {error}")

        one = median_time(lambda: in_threads(1, lambda i: tessalume.open(photo).primary.to_numpy(threads=1)), rounds)
        for count in (1, 2, 4):
            decoded = median_time(lambda: in_threads(count, lambda i: tessalume.open(photo).primary.to_numpy(threads=1)), rounds)
            converted = median_time(lambda: in_threads(count, lambda i: tessalume.convert(photo, f"{out}-{i}.jpg", threads=1)), rounds)
            print(f"{count} Python threads, a file each: to_numpy {decoded:7.3f} ({decoded / one:4.2f} x one), convert {converted:7.3f}")


if __name__ == "__main__":
    main()
