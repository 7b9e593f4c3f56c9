"""Checks what the headless demo left in its folder: every exported workbook opens
in xlrd with one row per curve row below its title and header, both charts are
PNG pictures of the size asked for that are not blank, and drawn again as SVG and
PDF they hold no picture but their texts and the line of their curves' parameters.

    check_demo.py DEMO_DIR BATCH
"""
import csv
import io
import os
import shutil
import struct
import subprocess
import sys
import zlib

import xlrd

demo, batch = sys.argv[1], sys.argv[2]
failures = []


def table_rows(name):
    out = subprocess.run([batch, '--settings', demo + '/Quorvane.INI', '--internal', demo + '/internal',
                          'dump', name], check=True, capture_output=True, text=True).stdout
    return [line.split(',') for line in out.strip().split('\n')[1:]]


for curve, table in [('spline', 'SeaSpl'), ('splinep', 'SeaSplP'), ('splinem', 'SeaSplM'), ('movav', 'MovAv')]:
    path = '%s/Quorvane_Smoothed_%s.xls' % (demo, curve)
    try:
        sheet = xlrd.open_workbook(path).sheet_by_index(0)
    except Exception as e:  # noqa: BLE001 - any failure to open is the finding
        failures.append('%s does not open: %s' % (path, e))
        continue
    rows = table_rows(table)
    if not rows:
        failures.append('%s is empty' % table)
    ages = [r for r in range(sheet.nrows) if sheet.cell_type(r, 0) == xlrd.XL_CELL_NUMBER]
    if len(ages) != len(rows):
        failures.append('%s: %d number rows for %d table rows' % (path, len(ages), len(rows)))
        continue
    for r, row in zip(ages, rows):
        if sheet.cell_value(r, 0) != float(row[0]) or sheet.cell_value(r, 1) != float(row[1]):
            failures.append('%s row %d: %r against the table %r' % (path, r + 1, sheet.row_values(r)[:2], row[:2]))
            break


# The dated samples: the workbook holds one row per row of Dated, name and note as
# texts, and the CSV the date command wrote holds the same rows.
dated_xls = demo + '/Quorvane_Dated_Samples.xls'
try:
    sheet = xlrd.open_workbook(dated_xls).sheet_by_index(0)
    out = subprocess.run([batch, '--settings', demo + '/Quorvane.INI', '--internal', demo + '/internal',
                          'dump', 'Dated'], check=True, capture_output=True, text=True).stdout
    dated = list(csv.reader(io.StringIO(out)))[1:]
    with open(demo + '/dated.csv', newline='') as f:
        written = list(csv.reader(f))[1:]
    rows = [sheet.row_values(r) for r in range(2, sheet.nrows)]
    if len(dated) != 4 or len(rows) != len(dated) or len(written) != len(dated):
        failures.append('dated samples: %d table rows, %d workbook rows, %d CSV rows' %
                        (len(dated), len(rows), len(written)))
    for row, table, line in zip(rows, dated, written):
        if row[0] != table[0] or row[7] != table[7] or line[0] != table[0] or float(line[1]) != float(table[1]):
            failures.append('dated samples: %r, %r and %r differ' % (row, table, line))
            break
    if dated and dated[-1][7] != 'outside the curve':
        failures.append('the sample below the curve is %r' % dated[-1])
except Exception as e:  # noqa: BLE001 - any failure to open is the finding
    failures.append('%s: %s' % (dated_xls, e))


def png_pixels(path):
    data = open(path, 'rb').read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise ValueError('not a PNG')
    pos, idat, width, height, depth, colour = 8, b'', 0, 0, 0, 0
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b'IHDR':
            width, height, depth, colour = struct.unpack('>IIBB', body[:10])
        elif kind == b'IDAT':
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    return width, height, len(set(raw[i:i + 64] for i in range(0, len(raw), 4096)))


for name in ('spline', 'compare'):
    path = '%s/%s.png' % (demo, name)
    try:
        width, height, variety = png_pixels(path)
    except Exception as e:  # noqa: BLE001
        failures.append('%s: %s' % (path, e))
        continue
    if (width, height) != (1100, 700):
        failures.append('%s is %dx%d, not 1100x700' % (path, width, height))
    if variety < 20:
        failures.append('%s looks blank (%d distinct samples)' % (path, variety))



def chart(*args, env=None):
    return subprocess.run([batch, '--settings', demo + '/Quorvane.INI', '--internal', demo + '/internal', 'chart']
                          + list(args), capture_output=True, text=True, env=env)


def svg_content(path):
    """The text of an SVG's <text> elements, one a line, and how many <image> it holds."""
    import xml.etree.ElementTree as ET
    texts, images = [], 0
    for element in ET.parse(path).iter():
        tag = element.tag.rsplit('}', 1)[-1]
        if tag == 'image':
            images += 1
        elif tag == 'text':
            texts.append(''.join(element.itertext()))
    return '\n'.join(texts), images


def pdf_content(path):
    """pdftotext's text and the number of images pdfimages lists (poppler-utils)."""
    text = subprocess.run(['pdftotext', path, '-'], capture_output=True, text=True, check=True).stdout
    listed = subprocess.run(['pdfimages', '-list', path], capture_output=True, text=True, check=True).stdout
    return text, len(listed.splitlines()) - 2


# The same charts as drawings: vectors only, with the axis titles and, under the
# title, how the curves were made (the demo's spline and moving median).
spline_line = ["S = 1", "Student's t multiplier = 1.96", 'minimum standard deviation = 0.00001', 'bin width = 0.5',
               'averaged points', 'MSWD = ']
expected = {'spline': ['Age', 'Ratio', 'Spline', 'Data (av)'] + spline_line,
            'compare': ['Age', 'Ratio', 'Moving average', 'Moving Median over 9 points'] + spline_line[:4]}
for name, texts in expected.items():
    for kind in ('svg', 'pdf'):
        if kind == 'pdf' and not shutil.which('pdftotext'):
            continue
        path = '%s/%s.%s' % (demo, name, kind)
        run = chart(name, path, '--width', '800', '--height', '500')
        if run.returncode != 0:
            failures.append('chart %s %s: %s' % (name, path, run.stderr))
            continue
        try:
            text, images = svg_content(path) if kind == 'svg' else pdf_content(path)
        except Exception as e:  # noqa: BLE001
            failures.append('%s: %s' % (path, e))
            continue
        if images:
            failures.append('%s holds %d pictures' % (path, images))
        missing = [t for t in texts if t not in text]
        if missing:
            failures.append('%s lacks %r in %r' % (path, missing, text))
# In a locale with a decimal comma the line says so.
if shutil.which('pdftotext'):
    german = dict(os.environ, LC_ALL='de_DE.UTF-8', LANG='de_DE.UTF-8')
    run = chart('spline', demo + '/comma.pdf', env=german)
    try:
        text = pdf_content(demo + '/comma.pdf')[0] if run.returncode == 0 else run.stderr
        if "Student's t multiplier = 1,96; minimum standard deviation = 0,00001; bin width = 0,5" not in text:
            failures.append('comma.pdf: no decimal commas in %r' % text)
    except Exception as e:  # noqa: BLE001
        failures.append('comma.pdf: %s' % e)
run = chart('spline', demo + '/small.png', '--width', '640', '--height', '400')
try:
    if run.returncode != 0 or png_pixels(demo + '/small.png')[:2] != (640, 400):
        failures.append('small.png is not 640x400: %s' % run.stderr)
except Exception as e:  # noqa: BLE001
    failures.append('small.png: %s' % e)
run = chart('spline', demo + '/spline.jpg')
if run.returncode == 0 or 'chart writes a .png, .svg or .pdf file' not in run.stderr:
    failures.append('a .jpg was not refused: %d %s' % (run.returncode, run.stderr))
if os.path.exists(demo + '/spline.jpg'):
    failures.append('a refused chart left a file')

for f in failures:
    print(f)
print('%d passed, %d failed' % (6 - len(failures), len(failures)) if len(failures) <= 6 else '0 passed, %d failed' % len(failures))
sys.exit(1 if failures else 0)
