#!/usr/bin/python3
"""Exports under faults, with the real quorvane-batch and python3-xlrd.

    export_faults_test.py BATCH [KILLS]

1. Kill loop: over an existing OUT.xls (a small former workbook), `export movav` of a
   long curve is killed with SIGKILL at a random moment, KILLS times (40 by default).
   After every kill the file at OUT.xls must be the former workbook byte for byte or a
   complete new one that python3-xlrd reads with every row. Temporary files the killed
   exports left beside OUT.xls are removed by the next export to OUT.xls.
2. Full file system: the same export into a small tmpfs that cannot hold the new
   workbook fails with "Error writing output file" and leaves the former OUT.xls and
   nothing else. Skipped, saying why, where a tmpfs cannot be mounted (not root).

Exits 77 (skipped) when no python3 with xlrd is found; this script runs under it.
"""
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

try:
    import xlrd
except ImportError:
    print('python3-xlrd is missing')
    sys.exit(77)

BATCH = sys.argv[1]
KILLS = int(sys.argv[2]) if len(sys.argv) > 2 else 40


def batch(work, *args, check=True):
    cmd = [BATCH, '--settings', os.path.join(work, 'Quorvane.INI'), '--internal', os.path.join(work, 'internal')]
    r = subprocess.run(cmd + list(args), capture_output=True, text=True, env=dict(os.environ, QT_QPA_PLATFORM='offscreen'))
    if check and r.returncode != 0:
        raise SystemExit('quorvane-batch %s failed: %s' % (' '.join(args), r.stderr))
    return r


def curve(work, points, name):
    """SeaRaw from a CSV of `points` rows, and a moving mean over it in MovAv."""
    csv = os.path.join(work, name + '.csv')
    with open(csv, 'w') as f:
        f.write('Age,Ratio,Error\n')
        for i in range(points):
            f.write('%r,%r,%r\n' % (i * 0.01, 0.7075 + (i % 97) * 1e-6, 1e-5))
    batch(work, 'import-csv', csv)
    batch(work, 'movav', '--type', 'mean', '--points', '3', '--min-sd', '0', '--t-multiplier', '1',
          '--age-window', '0', '--from-age', '0', '--to-age', '1000000')


def rows(path):
    sheet = xlrd.open_workbook(path).sheet_by_index(0)
    return [tuple(sheet.row_values(r)) for r in range(sheet.nrows)]


def leftovers(folder, name):
    return sorted(n for n in os.listdir(folder) if n != name)


def kill_loop(work):
    out_dir = os.path.join(work, 'out')
    os.mkdir(out_dir)
    out = os.path.join(out_dir, 'OUT.xls')

    curve(work, 20, 'small')
    batch(work, 'export', 'movav', out)
    former = open(out, 'rb').read()
    former_rows = rows(out)

    curve(work, 15000, 'long')
    start = time.monotonic()
    batch(work, 'export', 'movav', out)
    duration = time.monotonic() - start
    new_rows = rows(out)
    assert len(new_rows) > len(former_rows) + 1000, (len(new_rows), len(former_rows))

    seen = {'former': 0, 'new': 0, 'temporary left': 0}
    rng = random.Random(15)
    for i in range(KILLS):
        with open(out, 'wb') as f:
            f.write(former)
        cmd = [BATCH, '--settings', os.path.join(work, 'Quorvane.INI'), '--internal', os.path.join(work, 'internal'),
               'export', 'movav', out]
        p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             env=dict(os.environ, QT_QPA_PLATFORM='offscreen'))
        time.sleep(rng.uniform(0, duration * 1.1))
        p.send_signal(signal.SIGKILL)
        p.wait()
        assert os.path.isfile(out), 'kill %d left no file at the user\'s name' % i
        data = open(out, 'rb').read()
        if data == former:
            seen['former'] += 1
        else:
            assert rows(out) == new_rows, 'kill %d left a workbook that is neither the former nor the new one' % i
            seen['new'] += 1
        if leftovers(out_dir, 'OUT.xls'):
            seen['temporary left'] += 1
    print('kills: %d (export alone takes %.2f s): %r' % (KILLS, duration, seen))

    # Whatever the killed exports left beside the target goes with the next export to it.
    batch(work, 'export', 'movav', out)
    assert rows(out) == new_rows
    assert leftovers(out_dir, 'OUT.xls') == [], leftovers(out_dir, 'OUT.xls')


def full_disk(work):
    small = os.path.join(work, 'small-fs')
    os.mkdir(small)
    if os.geteuid() != 0:
        print('full file system: skipped, a tmpfs can only be mounted as root')
        return
    r = subprocess.run(['mount', '-t', 'tmpfs', '-o', 'size=256k', 'tmpfs', small], capture_output=True, text=True)
    if r.returncode != 0:
        print('full file system: skipped, a tmpfs cannot be mounted here: ' + r.stderr.strip())
        return
    try:
        out = os.path.join(small, 'OUT.xls')
        curve(work, 20, 'small2')
        batch(work, 'export', 'movav', out)
        former = open(out, 'rb').read()
        # Fill what is left, then ask for a workbook larger than the room there is.
        fd = os.open(os.path.join(small, 'filler'), os.O_WRONLY | os.O_CREAT, 0o644)
        try:
            while os.write(fd, b'f' * 4096) > 0:
                pass
        except OSError:
            pass
        finally:
            os.close(fd)
        curve(work, 15000, 'long2')
        r = batch(work, 'export', 'movav', out, check=False)
        assert r.returncode != 0, 'the export did not fail on a full file system'
        assert r.stderr.strip() == 'Error writing output file', r.stderr
        assert open(out, 'rb').read() == former, 'the former workbook changed'
        assert leftovers(small, 'OUT.xls') == ['filler'], leftovers(small, 'OUT.xls')
        print('full file system: the export failed and kept the former workbook')
    finally:
        subprocess.run(['umount', '-l', small])


def main():
    work = tempfile.mkdtemp(prefix='quorvane-export-faults-')
    try:
        kill_loop(work)
        full_disk(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
