#!/usr/bin/python3
"""Seeds for the fuzz targets of the other kinds' readers:

    make-kinds-seeds.py FIXTURES OUTDIR

writes OUTDIR/xlsx, OUTDIR/ods and OUTDIR/csv: each .xlsx and .ods package of FIXTURES
(tests/fixtures/kinds) as the list of parts the targets take (name, NUL, bytes, NUL ...)
and as it is, and each CSV file as it is.
"""
import os
import sys
import zipfile


def main(fixtures, out):
    for kind in ('xlsx', 'ods', 'csv'):
        os.makedirs(os.path.join(out, kind), exist_ok=True)
    for name in sorted(os.listdir(fixtures)):
        path = os.path.join(fixtures, name)
        kind = name.rsplit('.', 1)[-1]
        if kind in ('xlsx', 'ods') and zipfile.is_zipfile(path):
            with zipfile.ZipFile(path) as z:
                parts = b''.join(n.encode() + b'\0' + z.read(n) + b'\0' for n in z.namelist() if not n.endswith('/'))
            with open(os.path.join(out, kind, name + '.parts'), 'wb') as f:
                f.write(parts)
            with open(path, 'rb') as src, open(os.path.join(out, kind, name), 'wb') as f:
                f.write(src.read())
        elif kind == 'csv':
            with open(path, 'rb') as src, open(os.path.join(out, 'csv', name), 'wb') as f:
                f.write(src.read())


if __name__ == '__main__':
    main(sys.argv[1], sys.argv[2])
