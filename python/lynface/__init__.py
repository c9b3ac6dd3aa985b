"""lynFaceEngine from Python: face detection, eyes, tracking and effects on
NumPy arrays.

A thin layer over the engine's C interface. Images are NumPy ``uint8``
arrays, either ``(H, W)`` luminance or ``(H, W, 3)`` RGB (``bgr=True`` for
arrays read by OpenCV); non-contiguous arrays are copied. Anything else
raises ``TypeError`` (not an array, other dtype) or ``ValueError`` (other
shape, empty, too large) with a message that says what was expected.

The engine keeps process-wide state and is not re-entrant. Every call in
this module takes one module-wide lock and releases the GIL while the engine
works: Python threads may call it freely (their calls run one after the
other, never interleaved inside the engine), and other Python work goes on
meanwhile. For parallel work use processes (see ``lynface.batch``).

Example::

    import lynface
    img = lynface.imread("photo.jpg")
    for face in lynface.detect(img, eyes=True):
        print(face.x, face.y, face.w, face.h, face.eyes)
"""

import json as _json

import numpy as _np

from . import _lynface

__all__ = [
    "Face", "TrackedFace", "Tracker", "detect", "beautify", "warp", "imread", "imwrite",
    "compare", "features", "best_photo", "version",
]


def version():
    """The engine's version string."""
    return _lynface.version()


def _as_image(image, what, colour_only=False):
    """Checks an image argument and returns it C-contiguous."""
    if not isinstance(image, _np.ndarray):
        raise TypeError("%s: expected a numpy uint8 array, got %s" % (what, type(image).__name__))
    if image.dtype != _np.uint8:
        raise TypeError("%s: expected a numpy uint8 array, got dtype %s" % (what, image.dtype))
    shape_ok = image.ndim == 3 and image.shape[2] == 3
    if not colour_only:
        shape_ok = shape_ok or image.ndim == 2
    if not shape_ok:
        raise ValueError("%s: expected shape %s, got %s" % (
            what, "(H, W, 3)" if colour_only else "(H, W) or (H, W, 3)", image.shape))
    if image.shape[0] == 0 or image.shape[1] == 0:
        raise ValueError("%s: expected a non-empty image, got shape %s" % (what, image.shape))
    return _np.ascontiguousarray(image)


def _check_int(name, value):
    if isinstance(value, bool) or not isinstance(value, (int, _np.integer)):
        raise TypeError("%s: expected an int, got %s" % (name, type(value).__name__))
    return int(value)


class Face:
    """One detected face.

    ``x, y, w, h``: box in pixels of the image; ``confidence``: the
    detector's cost (lower is more face-like); ``angle``: in-plane angle of
    the search pass that found it, in degrees (with ``orientation="any"``
    the quarter turn that stands the face upright: 0, 90, 180, 270).

    Where asked for (else absent from :meth:`to_dict` and ``None``):
    ``eyes`` ``((left_x, left_y), (right_x, right_y))`` (left is the image
    side with the smaller x); ``mouth`` ``(x, y, w, h)`` and ``corners``
    ``((left_x, left_y), (right_x, right_y))``; ``state``, a dict with
    ``blink``, ``wink``, ``closed_scores``, ``expression``,
    ``expression_scores`` and ``glasses``. Each is ``None`` when asked for
    but not found.
    """

    __slots__ = ("x", "y", "w", "h", "confidence", "angle", "eyes", "mouth", "corners",
                 "state", "_d")

    def __init__(self, d):
        self._d = d
        self.x, self.y, self.w, self.h = d["x"], d["y"], d["w"], d["h"]
        self.confidence, self.angle = d["confidence"], d["angle"]
        pair = lambda p: None if p is None else (tuple(p["left"]), tuple(p["right"]))
        self.eyes = pair(d.get("eyes"))
        m = d.get("mouth")
        self.mouth = None if m is None else (m["x"], m["y"], m["w"], m["h"])
        self.corners = pair(d.get("corners"))
        self.state = d.get("state")

    @property
    def box(self):
        """``(x, y, w, h)``."""
        return (self.x, self.y, self.w, self.h)

    def to_dict(self):
        """The face as ``lynface detect --json`` prints it."""
        return _json.loads(_json.dumps(self._d))

    def __repr__(self):
        extra = "".join(", %s=%r" % (k, getattr(self, k))
                        for k in ("eyes", "mouth", "corners", "state") if k in self._d)
        return "Face(x=%d, y=%d, w=%d, h=%d, confidence=%d, angle=%d%s)" % (
            self.x, self.y, self.w, self.h, self.confidence, self.angle, extra)

    def __eq__(self, other):
        return isinstance(other, Face) and self._d == other._d


def detect(image, coverage=3, mode=1, second_pass=False, max_faces=20, eyes=False,
           mouth=False, state=False, orientation="upright", threads=4, bgr=False):
    """Finds the faces of an image; returns a list of :class:`Face`.

    The options mean what the ``lynface detect`` options of the same names
    mean (the same code runs): ``coverage`` is the detection mode (pyramid
    size list: 0 fastest, larger faces only; 1, 2, 3 reach smaller faces),
    ``mode`` the search mode (1 upright, 2 upright and profile pass, 3 also at
    +-18 degrees), ``second_pass`` re-examines candidates with too few votes,
    ``max_faces`` (1..20) the faces kept, ``eyes`` also finds both eye
    centres, ``mouth`` the mouth rectangle and corners, ``state`` blink, wink,
    expression and glasses in still mode (both imply ``eyes``);
    ``orientation="any"`` also searches the picture turned by 90, 180 and 270
    degrees and gives faces in the picture's coordinates; ``threads`` (1..8)
    are the threads of the pyramid scan (the results do not depend on them).

    Thread-safe: calls are serialised by the module lock, the GIL is released
    while the engine works.
    """
    img = _as_image(image, "detect")
    if orientation not in ("upright", "any"):
        raise ValueError("detect: orientation: expected 'upright' or 'any', got %r" % (orientation,))
    raw = _lynface.detect(img, bool(bgr), _check_int("coverage", coverage),
                          _check_int("mode", mode), bool(second_pass),
                          _check_int("max_faces", max_faces), bool(eyes), bool(mouth),
                          bool(state), orientation == "any", _check_int("threads", threads))
    return [Face(_json.loads(s)) for s in raw]


class TrackedFace:
    """A face of a tracked frame: box ``x, y, w, h`` and ``eyes`` in the
    preview frame after the tracker's mirror and turn, and its identifier
    ``id``, which stays the same while the face is held."""

    __slots__ = ("x", "y", "w", "h", "id", "eyes")

    def __init__(self, d):
        self.x, self.y, self.w, self.h, self.id = d["x"], d["y"], d["w"], d["h"], d["id"]
        self.eyes = d["eyes"]

    def to_dict(self):
        """The face as ``lynface track`` prints it."""
        return {"x": self.x, "y": self.y, "w": self.w, "h": self.h, "id": self.id,
                "eyes": {"left": list(self.eyes[0]), "right": list(self.eyes[1])}}

    def __repr__(self):
        return "TrackedFace(x=%d, y=%d, w=%d, h=%d, id=%d, eyes=%r)" % (
            self.x, self.y, self.w, self.h, self.id, self.eyes)


class Tracker:
    """The engine's face tracking service over a sequence of frames.

    ``max_faces`` and ``interval`` (detection interval in frames) are those of
    ``lynface track``; ``camera`` 1 mirrors every frame; ``orientation`` is
    the orientation code (1 none, 2 the 90 turn, 3 the 180 turn, other the
    270 turn), and may be changed between frames by assigning it.

    The service is process-wide: one Tracker may be open at a time (a second
    raises ``RuntimeError``). Close it with :meth:`close` or use ``with``.
    Calls are serialised by the module lock, the GIL released meanwhile.
    """

    def __init__(self, max_faces=1, interval=10, camera=0, orientation=1):
        self.camera = _check_int("camera", camera)
        self.orientation = _check_int("orientation", orientation)
        _lynface.tracker_open(_check_int("max_faces", max_faces), _check_int("interval", interval))
        self._open = True

    def run(self, frame, bgr=False):
        """Tracks one frame (``(H, W)`` luminance or ``(H, W, 3)`` RGB);
        returns the list of :class:`TrackedFace` of this frame."""
        if not self._open:
            raise RuntimeError("Tracker.run: the tracker is closed")
        img = _as_image(frame, "Tracker.run")
        raw = _lynface.tracker_run(img, bool(bgr), _check_int("camera", self.camera),
                                   _check_int("orientation", self.orientation))
        return [TrackedFace(d) for d in raw]

    def close(self):
        """Releases the tracking service (again: nothing)."""
        if getattr(self, "_open", False):
            self._open = False
            _lynface.tracker_close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        try:
            self.close()
        except Exception:
            pass


def _face_args(face, eyes):
    if face is not None:
        face = tuple(_check_int("face", v) for v in face)
    if eyes is not None:
        eyes = tuple(_check_int("eyes", v) for v in eyes)
    return face, eyes


def beautify(image, level=3, face=None, eyes=None, bgr=False):
    """Softens the skin of every face; returns a new ``(H, W, 3)`` array.

    As ``lynface beautify``: faces and eyes are detected unless ``face``
    ``(x, y, w, h)`` and/or ``eyes`` ``(lx, ly, rx, ry)`` are given; ``level``
    1..5. Works on the picture's semi-planar YUV frame; only the pixels the
    filter changes differ from the input. ``RuntimeError`` when no face is
    found."""
    img = _as_image(image, "beautify", colour_only=True)
    face, eyes = _face_args(face, eyes)
    return _lynface.beautify(img, bool(bgr), _check_int("level", level), face, eyes)


def warp(image, part, strength, face=None, eyes=None, bgr=False):
    """Sphere-warps the ``part`` ('face', 'eyes' or 'mouth') of every face;
    returns a new ``(H, W, 3)`` array.

    As ``lynface warp``: ``strength`` -100..100 (positive bulges, negative
    pinches); faces and eyes are detected unless given."""
    img = _as_image(image, "warp", colour_only=True)
    if not isinstance(part, str):
        raise TypeError("warp: part: expected a str, got %s" % type(part).__name__)
    face, eyes = _face_args(face, eyes)
    return _lynface.warp(img, bool(bgr), part, _check_int("strength", strength), face, eyes)


def imread(path, grey=False):
    """Reads a picture file (JPEG, PNG, BMP, PGM/PPM, ...) with the same
    decoder as the ``lynface`` tool: ``(H, W, 3)`` RGB, or with ``grey=True``
    the ``(H, W)`` luminance the tool would search. ``ValueError`` naming the
    file and the reason when it cannot be read."""
    return _lynface.imread(str(path), bool(grey))


def imwrite(path, image):
    """Writes an ``(H, W)`` or ``(H, W, 3)`` RGB uint8 array as a PNG file;
    ``RuntimeError`` naming the file when it cannot be written."""
    _lynface.imwrite(str(path), _as_image(image, "imwrite"))


def _eyes_arg(eyes, what):
    if eyes is None:
        return None
    eyes = tuple(eyes)
    if len(eyes) != 4:
        raise ValueError("%s: eyes: expected (lx, ly, rx, ry)" % what)
    return tuple(_check_int("eyes", v) for v in eyes)


def features(image, mode=4, eyes=None, models=None, bgr=False):
    """Recognition feature vector (``int32`` array of the engine's vector
    length) of the largest face of ``image``, or of the face whose eye
    centres ``eyes`` ``(lx, ly, rx, ry)`` are given, as ``lynface
    features``. ``mode``: 1 (Gabor CGL), 3 (KPL) or 4 (both, fused).
    ``models``: folder of the model files (default: the installed ones, as
    the tool finds them). ``RuntimeError`` when no face or no eyes are found
    or the model files cannot be loaded."""
    img = _as_image(image, "features")
    return _lynface.features(img, bool(bgr), _check_int("mode", mode), _eyes_arg(eyes, "features"),
                             "" if models is None else str(models))


def compare(a, b, mode=4, eyes_a=None, eyes_b=None, models=None, threshold=None, bgr=False):
    """Recognition score of the largest faces of two images, as ``lynface
    compare``: ``{"mode", "score", "threshold", "same"}`` with the published
    threshold of the mode (or ``threshold``), a percentage 0..100 of the
    score range, ``same`` when ``score * 100 / 1024`` reaches it. Eyes, models and errors as :func:`features`."""
    ia, ib = _as_image(a, "compare: a"), _as_image(b, "compare: b")
    t = -1 if threshold is None else _check_int("threshold", threshold)
    return _lynface.compare(ia, ib, bool(bgr), _check_int("mode", mode), _eyes_arg(eyes_a, "compare: a"),
                            _eyes_arg(eyes_b, "compare: b"), "" if models is None else str(models), t)


def best_photo(images, bgr=False):
    """Ranks the pictures of a burst, best first, as ``lynface bestphoto``
    and the Java binding do: each picture reduced to a longer side of 512,
    faces and eyes in any orientation, open eyes and smiles scored, then the
    pictures at least 0.7 times as sharp as the sharpest ordered by face
    score, the others by sharpness.

    ``images``: a sequence of ``(H, W, 3)`` RGB uint8 arrays. Returns
    ``{"order": [picture numbers, best first], "pictures": [{"sharpness",
    "face_score", "faces": [{"x", "y", "w", "h", "blink", "expression"}]}]}``
    (``blink`` and ``expression`` ``None`` for a face without both eyes), the
    shape of ``lynface bestphoto --json`` without the file names."""
    if isinstance(images, _np.ndarray) or not hasattr(images, "__iter__"):
        raise TypeError("best_photo: expected a sequence of images")
    imgs = [_as_image(img, "best_photo: image %d" % i, colour_only=True)
            for i, img in enumerate(images)]
    if not imgs:
        raise ValueError("best_photo: expected at least one image")
    return _lynface.best_photo(imgs, bool(bgr))
