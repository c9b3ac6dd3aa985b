"""Face detection over many pictures on a Dask distributed cluster.

The engine is process-wide state, so the unit of parallelism is a worker
*process* with one engine; start workers with one thread each
(``LocalCluster(processes=True, threads_per_worker=1)``, or
``dask-worker SCHEDULER --nthreads 1 --nworkers N`` on other machines).
Threads inside one worker would only queue at the module lock.

Each picture gives one record in the shape ``lynface detect --json`` prints
(``{"file", "width", "height", "faces": [...]}``). A picture that cannot be
read or searched gives ``{"file", "error"}`` instead: it is reported on
standard error with its reason, kept in the returned list, and left out of
the JSON lines, as the command-line tool does.

Command line::

    python3 -m lynface.batch --workers 4 --eyes --out faces.jsonl *.jpg
    python3 -m lynface.batch --scheduler tcp://host:8786 --list pictures.txt
"""

import argparse
import json
import sys
import time


def _detect_one(path, options):
    """Runs in a worker process: one picture, one record."""
    import lynface  # imported in the worker, one engine per process
    try:
        img = lynface.imread(path, grey=True)
    except ValueError as e:
        return {"file": path, "error": str(e)}
    try:
        faces = lynface.detect(img, **options)
    except (RuntimeError, MemoryError, ValueError) as e:
        return {"file": path, "error": "%s: %s" % (path, e)}
    return {"file": path, "width": int(img.shape[1]), "height": int(img.shape[0]),
            "faces": [f.to_dict() for f in faces]}


def _json_line(record):
    return json.dumps(record, separators=(", ", ": "), ensure_ascii=False)


def detect_files(paths, client, out=None, progress=True, eyes=False, mouth=False,
                 state=False, coverage=3, mode=1, second_pass=False, max_faces=20,
                 orientation="upright", threads=1):
    """Detects faces in every picture of ``paths`` on the workers of the
    ``dask.distributed`` ``client``.

    Returns the records in the order of ``paths``. With ``out`` (a path or a
    text file) writes one JSON line per readable picture, in that order.
    ``progress`` draws a bar on standard error. The detection options are
    those of :func:`lynface.detect`; ``threads`` (default 1) are the scan
    threads inside each worker, whose parallelism is the workers.
    """
    from distributed import as_completed

    paths = [str(p) for p in paths]
    options = dict(eyes=eyes, mouth=mouth, state=state, coverage=coverage, mode=mode,
                   second_pass=second_pass, max_faces=max_faces, orientation=orientation,
                   threads=threads)
    futures = client.map(_detect_one, paths, options=options, pure=False)
    index = {f.key: i for i, f in enumerate(futures)}
    records = [None] * len(paths)
    done = 0
    for fut in as_completed(futures):
        i = index[fut.key]
        try:
            records[i] = fut.result()
        except Exception as e:  # a worker died or raised something unexpected
            records[i] = {"file": paths[i], "error": "%s: %s: %s" % (paths[i], type(e).__name__, e)}
        if "error" in records[i]:
            sys.stderr.write("\nlynface.batch: %s\n" % records[i]["error"])
        done += 1
        if progress:
            width = 40
            filled = width * done // max(1, len(paths))
            sys.stderr.write("\r[%s%s] %d/%d" % ("#" * filled, "." * (width - filled), done,
                                                 len(paths)))
            sys.stderr.flush()
    if progress:
        sys.stderr.write("\n")
    if out is not None:
        if hasattr(out, "write"):
            _write(records, out)
        else:
            with open(out, "w", encoding="utf-8") as f:
                _write(records, f)
    return records


def _write(records, f):
    for r in records:
        if "error" not in r:
            f.write(_json_line(r) + "\n")


def main(argv=None):
    ap = argparse.ArgumentParser(prog="python3 -m lynface.batch",
                                 description="Face detection over many pictures on Dask.")
    ap.add_argument("pictures", nargs="*")
    ap.add_argument("--list", help="file with one picture path a line")
    ap.add_argument("--scheduler", help="address of a running Dask scheduler")
    ap.add_argument("--workers", type=int, default=2,
                    help="local worker processes when no scheduler is given (default 2)")
    ap.add_argument("--out", help="JSON lines output (default: standard output)")
    ap.add_argument("--eyes", action="store_true")
    ap.add_argument("--mouth", action="store_true")
    ap.add_argument("--state", action="store_true")
    ap.add_argument("--orientation", choices=("upright", "any"), default="upright")
    ap.add_argument("--coverage", type=int, default=3)
    ap.add_argument("--mode", type=int, default=1)
    ap.add_argument("--second-pass", action="store_true")
    ap.add_argument("--max-faces", type=int, default=20)
    ap.add_argument("--threads", type=int, default=1,
                    help="scan threads inside each worker (default 1)")
    ap.add_argument("--no-progress", action="store_true")
    a = ap.parse_args(argv)
    paths = list(a.pictures)
    if a.list:
        with open(a.list, encoding="utf-8") as f:
            paths += [line.strip() for line in f if line.strip()]
    if not paths:
        ap.error("no pictures given")
    from distributed import Client, LocalCluster
    cluster = None
    if a.scheduler:
        client = Client(a.scheduler)
    else:
        cluster = LocalCluster(n_workers=a.workers, threads_per_worker=1, processes=True,
                               dashboard_address=None)
        client = Client(cluster)
    try:
        t0 = time.time()
        records = detect_files(paths, client, out=a.out if a.out else sys.stdout,
                               progress=not a.no_progress, eyes=a.eyes, mouth=a.mouth,
                               state=a.state, orientation=a.orientation, coverage=a.coverage,
                               mode=a.mode, second_pass=a.second_pass, max_faces=a.max_faces,
                               threads=a.threads)
        seconds = time.time() - t0
        bad = sum(1 for r in records if "error" in r)
        sys.stderr.write("pictures %d, unreadable %d, %.3f s, %.1f pictures per second\n" % (
            len(records), bad, seconds, len(records) / seconds if seconds > 0 else 0.0))
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
