"""Time of lynface.detect against the C interface on the same pictures.

    PYTHONPATH=build/release/python python3 python/bench/overhead.py [SHARED]

prints, per picture and eye option, the median time of one lynface.detect
call; compare with bench/lynface_bench --benchmark_filter=BM_caIF_DetectCall,
which makes the same C calls on the same pictures.
"""
import os
import statistics
import sys
import time

import numpy as np

import lynface


def median_us(fn, seconds=2.0):
    times = []
    end = time.perf_counter() + seconds
    while time.perf_counter() < end or len(times) < 20:
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return statistics.median(times) * 1e6, len(times)


def main():
    shared = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(__file__), "..", "..", "..", "shared")
    photo = os.path.join(shared, "datasets", "samples", "pictures", "two_people.jpg")
    pictures = [("flat 64x48", np.full((48, 64), 128, np.uint8))]
    if os.path.exists(photo):
        pictures.append(("two_people %dx%d" % lynface.imread(photo).shape[1::-1],
                         lynface.imread(photo, grey=True)))
    for name, img in pictures:
        for eyes in (False, True):
            us, n = median_us(lambda: lynface.detect(img, eyes=eyes))
            print("%-22s eyes=%d  %10.1f us per call (%d calls)" % (name, eyes, us, n))


if __name__ == "__main__":
    main()
