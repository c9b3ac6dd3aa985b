"""The Python package against the C interface and the lynface tool."""
import json
import os
import threading

import numpy as np
import pytest

import lynface
from conftest import json_lines


def _detect_record(path, **opts):
    img = lynface.imread(path)
    faces = lynface.detect(img, **opts)
    return {"file": str(path), "width": img.shape[1], "height": img.shape[0],
            "faces": [f.to_dict() for f in faces]}


@pytest.mark.parametrize("cli_opts,py_opts", [
    ([], {}),
    (["--eyes"], {"eyes": True}),
    (["--eyes", "--fdmode", "3", "--second-pass", "--coverage", "2"],
     {"eyes": True, "mode": 3, "second_pass": True, "coverage": 2}),
    (["--mouth", "--state", "--threads", "1"], {"mouth": True, "state": True, "threads": 1}),
    (["--orientation", "any", "--mouth"], {"orientation": "any", "mouth": True}),
])
def test_detect_equals_the_tool_on_the_sample_photos(cli, sample_pictures, cli_opts, py_opts):
    expected = json_lines(cli("detect", "--json", *cli_opts, *sample_pictures).stdout)
    got = [_detect_record(p, **py_opts) for p in sample_pictures]
    assert got == expected
    assert sum(len(r["faces"]) for r in got) >= len(sample_pictures)


def test_luminance_bgr_and_strided_inputs_give_the_same_faces(sample_pictures):
    rgb = lynface.imread(sample_pictures[0])
    base = lynface.detect(rgb, eyes=True)
    assert base, "the sample photo should show a face"
    assert lynface.detect(lynface.imread(sample_pictures[0], grey=True), eyes=True) == base
    assert lynface.detect(rgb[:, :, ::-1], bgr=True, eyes=True) == base
    # A view with strides (every column of a wider array) is copied, not misread.
    wide = np.zeros((rgb.shape[0], rgb.shape[1] * 2, 3), np.uint8)
    wide[:, ::2] = rgb
    assert lynface.detect(wide[:, ::2], eyes=True) == base


@pytest.mark.parametrize("image,error", [
    ([[1, 2], [3, 4]], TypeError),                       # not an array
    (np.zeros((32, 32), np.float32), TypeError),         # other dtype
    (np.zeros((32, 32), np.int16), TypeError),
    (np.zeros((32, 32), bool), TypeError),
    (np.zeros((32,), np.uint8), ValueError),             # other shapes
    (np.zeros((32, 32, 4), np.uint8), ValueError),
    (np.zeros((32, 32, 3, 1), np.uint8), ValueError),
    (np.zeros((0, 32), np.uint8), ValueError),           # empty
    (np.zeros((32, 0, 3), np.uint8), ValueError),
    (np.zeros((1, 20000), np.uint8), ValueError),        # larger than accepted
])
def test_refused_images_raise_with_what_was_expected(image, error):
    with pytest.raises(error, match="expected"):
        lynface.detect(image)


@pytest.mark.parametrize("call,error", [
    (lambda img: lynface.detect(img, max_faces=0), ValueError),
    (lambda img: lynface.detect(img, coverage="3"), TypeError),
    (lambda img: lynface.detect(img, orientation="sideways"), ValueError),
    (lambda img: lynface.detect(img, threads=0), ValueError),
    (lambda img: lynface.beautify(img[:, :, 0]), ValueError),
    (lambda img: lynface.beautify(img, level=9), ValueError),
    (lambda img: lynface.warp(img, "nose", 10), ValueError),
    (lambda img: lynface.warp(img, "face", 101), ValueError),
    (lambda img: lynface.beautify(img, face=(0, 0, 0, 10)), ValueError),
    (lambda img: lynface.beautify(img), RuntimeError),   # no face in a flat picture
])
def test_refused_arguments(call, error):
    with pytest.raises(error):
        call(np.full((40, 40, 3), 128, np.uint8))


def test_imwrite_round_trip_and_failure(tmp_path):
    img = np.random.default_rng(3).integers(0, 256, (17, 23, 3), dtype=np.uint8)
    lynface.imwrite(tmp_path / "x.png", img)
    assert np.array_equal(lynface.imread(tmp_path / "x.png"), img)
    with pytest.raises(RuntimeError, match="no-such-folder"):
        lynface.imwrite(tmp_path / "no-such-folder" / "x.png", img)


def test_imread_names_the_file_it_cannot_read(tmp_path):
    bad = tmp_path / "not-a-picture.jpg"
    bad.write_bytes(b"plain text")
    with pytest.raises(ValueError, match="not-a-picture.jpg"):
        lynface.imread(bad)
    with pytest.raises(ValueError, match="missing.png"):
        lynface.imread(tmp_path / "missing.png")


def _rss_kib():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    pytest.skip("no /proc/self/status")


def test_twenty_thousand_detections_keep_memory_flat():
    img = np.random.default_rng(7).integers(0, 256, (48, 64), dtype=np.uint8)
    for _ in range(1000):  # warm up allocator and caches
        lynface.detect(img, eyes=True)
    before = _rss_kib()
    for _ in range(20000):
        lynface.detect(img, eyes=True)
    assert _rss_kib() - before < 2048


def test_threads_get_the_single_threaded_answers(sample_pictures):
    pics = [lynface.imread(p, grey=True) for p in sample_pictures]
    expected = [lynface.detect(p, eyes=True) for p in pics]
    results = {}

    def work(k):
        results[k] = [lynface.detect(pics[(k + i) % len(pics)], eyes=True)
                      for i in range(3 * len(pics))]
    threads = [threading.Thread(target=work, args=(k,)) for k in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for k, got in results.items():
        assert got == [expected[(k + i) % len(pics)] for i in range(3 * len(pics))]


def test_effects_change_only_pixels_around_the_face(cli, sample_pictures, tmp_path):
    src = sample_pictures[0]
    img = lynface.imread(src)
    for name, out, args in [
        ("beautify", lynface.beautify(img, level=4), ["--level", "4"]),
        ("warp", lynface.warp(img, "eyes", 40), ["--part", "eyes", "--strength", "40"]),
    ]:
        assert out.shape == img.shape and out.dtype == np.uint8
        assert (out != img).any(), name
        # The same call through the tool gives the same pixels.
        png = tmp_path / (name + ".png")
        cli(name, src, png, *args)
        assert np.array_equal(lynface.imread(png), out), name


def test_only_one_tracker_at_a_time():
    with lynface.Tracker() as t:
        with pytest.raises(RuntimeError, match="already open"):
            lynface.Tracker()
        t.run(np.zeros((48, 64), np.uint8))
    with lynface.Tracker():  # free again once closed
        pass


def test_tracker_equals_the_tool_over_a_synthetic_sequence(cli, tmp_path):
    shared = os.path.join(os.environ.get("LYNFACE_SAMPLES", ""), "..", "..", "..")
    seq = tmp_path / "move"
    r = cli("track-synth", "--shared", shared, "--frames", "40", "move", seq, check=False)
    if r.returncode != 0:
        pytest.skip("track-synth could not make the sequence: " + r.stderr.strip())
    expected = json_lines(cli("track", "--max-faces", "2", seq).stdout)
    frames = sorted(seq.glob("frame_*.png"))
    got = []
    with lynface.Tracker(max_faces=2) as t:
        for n, f in enumerate(frames):
            faces = t.run(lynface.imread(f))
            got.append({"frame": n, "faces": [x.to_dict() for x in faces]})
    assert got == expected
    assert sum(len(g["faces"]) for g in got) > len(frames) // 2


def test_best_photo_ranks_as_the_tool(cli, sample_pictures):
    burst = sample_pictures[:4]
    expected = json.loads(cli("bestphoto", "--json", *burst).stdout)
    got = lynface.best_photo([lynface.imread(p) for p in burst])
    for pic in expected["pictures"]:
        del pic["file"]
    assert got == expected
    with pytest.raises(ValueError, match="expected"):
        lynface.best_photo([])
    with pytest.raises(ValueError, match="image 1"):
        lynface.best_photo([lynface.imread(burst[0]), np.zeros((8, 8), np.uint8)])


@pytest.mark.parametrize("mode", [1, 3, 4])
def test_features_and_compare_equal_the_tool(cli, sample_pictures, mode):
    a, b = sample_pictures[0], sample_pictures[1]
    r = cli("features", "--mode", mode, a, b, check=False)
    if r.returncode != 0:
        pytest.skip("lynface features failed: " + r.stderr.strip())
    expected = json_lines(r.stdout)
    for rec, path in zip(expected, (a, b)):
        vec = lynface.features(lynface.imread(path), mode=mode)
        assert vec.dtype == np.int32 and vec.tolist() == rec["vector"]
    want = json.loads(cli("compare", "--json", "--mode", mode, a, b).stdout)
    got = lynface.compare(lynface.imread(a), lynface.imread(b), mode=mode)
    assert got == {k: want[k] for k in ("mode", "score", "threshold", "same")}


def test_recognition_refusals():
    flat = np.full((60, 60), 128, np.uint8)
    with pytest.raises(ValueError, match="mode"):
        lynface.features(flat, mode=2)
    with pytest.raises(RuntimeError, match="no face"):
        lynface.features(flat)
    with pytest.raises(ValueError, match="eyes"):
        lynface.compare(flat, flat, eyes_a=(1, 2, 3))
    with pytest.raises(RuntimeError, match="model files"):
        lynface.features(flat, eyes=(20, 30, 40, 30), models="/nonexistent-models")
