"""Threads: decodes and conversions from several Python threads at once (the GIL released)
give what one thread gives; one File serves several threads; progress functions run on each."""

import concurrent.futures
import threading

import numpy
import pytest

import tessalume


def test_threads_decode_one_file_and_many_files_alike(fixtures):
    names = ["oriented.heic", "collection.heic", "deep-alpha.heic", "phone.heic"] * 3
    expected = {name: tessalume.open(fixtures / name).primary.to_numpy(threads=1) for name in set(names)}
    shared = tessalume.open(fixtures / "phone.heic")
    with concurrent.futures.ThreadPoolExecutor(max_workers=6) as pool:
        own = list(pool.map(lambda name: tessalume.open(fixtures / name).primary.to_numpy(threads=2), names))
        one = list(pool.map(lambda _: shared.primary.to_numpy(threads=1), range(8)))
    assert all(numpy.array_equal(array, expected[name]) for name, array in zip(names, own))
    assert all(numpy.array_equal(array, expected["phone.heic"]) for array in one)


def test_threads_convert_with_progress_functions(fixtures, tmp_path):
    reference = tessalume.convert(fixtures / "phone.heic", None, threads=1)
    threads_seen = {}
    lock = threading.Lock()

    def convert(index):
        def progress(value, text):
            with lock:
                threads_seen.setdefault(index, set()).add(threading.get_ident())

        return tessalume.convert(fixtures / "phone.heic", None, threads=2, progress=progress)

    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        results = list(pool.map(convert, range(8)))
    assert all(result == reference for result in results)
    # Each conversion reports on its own (calling) thread.
    assert sorted(threads_seen) == list(range(8)) and all(len(seen) == 1 for seen in threads_seen.values())


def test_a_signal_handler_raising_on_the_main_thread_stops_a_conversion(fixtures, tmp_path):
    import os
    import signal
    import time

    class Interrupted(Exception):
        pass

    def handler(number, frame):
        raise Interrupted()

    previous = signal.signal(signal.SIGUSR1, handler)
    sender = threading.Timer(0.02, lambda: os.kill(os.getpid(), signal.SIGUSR1))
    try:
        sender.start()
        started = time.monotonic()
        # 48 tiles decoded on one thread take far longer than the signal's 20 ms.
        with pytest.raises(Interrupted):
            tessalume.convert(fixtures / "phone-12mp.heic", tmp_path / "out.png", threads=1)
        elapsed = time.monotonic() - started
    finally:
        sender.join()
        signal.signal(signal.SIGUSR1, previous)
    assert not (tmp_path / "out.png").exists()
    # A conversion on another thread is not interrupted by the main thread's signals.
    result = {}
    worker = threading.Thread(target=lambda: result.update(data=tessalume.convert(fixtures / "phone.heic", None, threads=1)))
    worker.start()
    worker.join()
    assert result["data"][:2] == b"\xff\xd8"
    assert elapsed < 30
