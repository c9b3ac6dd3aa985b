"""lynface.batch on a local Dask cluster of worker processes."""
import io
import json

import pytest

from conftest import json_lines

distributed = pytest.importorskip("distributed")


def test_batch_on_two_worker_processes_equals_the_tool(cli, sample_pictures, tmp_path):
    from lynface import batch
    bad = tmp_path / "broken.jpg"
    bad.write_bytes(b"\xff\xd8\xff truncated")
    paths = [str(p) for p in sample_pictures] + [str(bad)]
    expected = json_lines(cli("detect", "--json", "--eyes", *sample_pictures).stdout)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        out = io.StringIO()
        records = batch.detect_files(paths, client, out=out, progress=False, eyes=True)
        # Two separate processes did the work.
        pids = client.run(lambda: __import__("os").getpid())
        assert len(set(pids.values())) == 2
    assert records[:-1] == expected
    assert records[-1]["file"] == str(bad) and "broken.jpg" in records[-1]["error"]
    assert json_lines(out.getvalue()) == expected
