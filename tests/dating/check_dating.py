#!/usr/bin/python3
"""Dates samples against the curve tables with numpy, apart from the program, and
compares the result with the program's.

    check_dating.py FOLDER SAMPLES.csv DATED.csv MULTIPLIER

FOLDER holds the internal files SeaSpl.cds, SeaSplP.cds and SeaSplM.cds (SQLite,
read here with python's own sqlite3); SAMPLES.csv has the header Sample,Ratio,Error;
DATED.csv is the program's result (Sample,Ratio,Error,Solution,Age,AgeMin,AgeMax,Note).

The rules, written again from their statement rather than from the program: the
band taken at the curve's ages by straight lines (held flat beyond its ends),
crossings on every step and at rows equal to the ratio (once per run), runs of
compatible rows with their ends where the broken condition becomes an equality,
the stretch between an incompatible row above and one below, crossings held by
the interval over their step (widened to take the crossing in), band-only
intervals, numbering by age and the notes. Every number must agree to the last
bit: the formulas are evaluated as written, in float64, element by element.
Prints a summary and exits 1 on the first disagreement.
"""
import csv
import math
import sqlite3
import sys

import numpy as np


def curve_table(path):
    con = sqlite3.connect(path)
    rows = con.execute('SELECT Age, Ratio FROM rows ORDER BY rowid').fetchall()
    con.close()
    a = np.array(rows, dtype=np.float64).reshape(-1, 2)
    order = np.argsort(a[:, 0], kind='stable')
    return a[order, 0], a[order, 1]


def band_at(s, p, t):
    """Values of the band table (s, p) at the ages t, straight lines between rows."""
    j = np.searchsorted(s, t, side='right') - 1
    jc = np.clip(j, 0, len(s) - 2) if len(s) > 1 else np.zeros_like(j)
    out = np.empty_like(t)
    first = t <= s[0]
    last = j >= len(s) - 1
    exact = (~first) & (~last) & (t == s[np.clip(j, 0, len(s) - 1)])
    inner = ~(first | last | exact)
    out[first] = p[0]
    out[last & ~first] = p[-1]
    out[exact] = p[j[exact]]
    if inner.any():
        k = jc[inner]
        out[inner] = p[k] + (t[inner] - s[k]) * (p[k + 1] - p[k]) / (s[k + 1] - s[k])
    return out


def age_where(v, t, f, k):
    """t_k + (v - f_k)(t_{k+1} - t_k)/(f_{k+1} - f_k), as written."""
    return t[k] + (v - f[k]) * (t[k + 1] - t[k]) / (f[k + 1] - f[k])


def date(t, c, lower, upper, r, e, m):
    K = len(t)
    me = m * e
    lo, hi = r - me, r + me
    comp = (lower <= hi) & (upper >= lo)
    above = lower > hi
    below = upper < lo

    # Crossings: (age, kind, index) with kind 'row' or 'step'.
    crossings = []
    eq = c == r
    first_of_run = eq & np.concatenate(([True], ~eq[:-1]))
    for k in np.nonzero(first_of_run)[0]:
        crossings.append((t[k], 'row', int(k)))
    if K > 1:
        a, b = c[:-1], c[1:]
        steps = np.nonzero(((a < r) & (r < b)) | ((a > r) & (r > b)))[0]
        ages = t[steps] + (r - c[steps]) * (t[steps + 1] - t[steps]) / (c[steps + 1] - c[steps])
        crossings += [(ages[i], 'step', int(k)) for i, k in enumerate(steps)]
    crossings.sort(key=lambda x: (x[2], 0 if x[1] == 'row' else 1))

    # Intervals: (from, to, first step covered, last step covered, rows held or None).
    intervals = []
    idx = np.nonzero(comp)[0]
    if len(idx):
        breaks = np.nonzero(np.diff(idx) > 1)[0]
        starts = np.concatenate(([idx[0]], idx[breaks + 1]))
        ends = np.concatenate((idx[breaks], [idx[-1]]))
        for a_, b_ in zip(starts, ends):
            a_, b_ = int(a_), int(b_)
            if a_ == 0:
                frm = t[0]
            elif above[a_ - 1]:
                frm = age_where(hi, t, lower, a_ - 1)
            else:
                frm = age_where(lo, t, upper, a_ - 1)
            if b_ == K - 1:
                to = t[K - 1]
            elif above[b_ + 1]:
                to = age_where(hi, t, lower, b_)
            else:
                to = age_where(lo, t, upper, b_)
            intervals.append((frm, to, max(a_ - 1, 0), min(b_, max(K - 2, 0)), (a_, b_)))
    if K > 1:
        between = np.nonzero((above[:-1] & below[1:]) | (below[:-1] & above[1:]))[0]
        for k in between:
            k = int(k)
            x = age_where(hi, t, lower, k)
            y = age_where(lo, t, upper, k)
            intervals.append((min(x, y), max(x, y), k, k, None))
    intervals.sort(key=lambda i: i[2])

    used = [False] * len(intervals)
    solutions = []
    for age, kind, at in crossings:
        held = None
        for n, iv in enumerate(intervals):
            if kind == 'row':
                if iv[4] is not None and iv[4][0] <= at <= iv[4][1]:
                    held = n
            elif iv[2] <= at <= iv[3]:
                held = n
        if held is None:
            solutions.append((age, age, age))
        else:
            used[held] = True
            solutions.append((age, min(intervals[held][0], age), max(intervals[held][1], age)))
    for n, iv in enumerate(intervals):
        if not used[n]:
            solutions.append((None, iv[0], iv[1]))
    solutions.sort(key=lambda s: s[0] if s[0] is not None else s[1])  # stable: crossings first on ties
    return solutions


def number(text):
    return float(text) if text != '' else None


def main():
    folder, samples_csv, dated_csv, m = sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4])
    t, c = curve_table(folder + '/SeaSpl.cds')
    sp, pp = curve_table(folder + '/SeaSplP.cds')
    sm, pm = curve_table(folder + '/SeaSplM.cds')
    if len(sp) == 0 or len(sm) == 0:
        lower = upper = c
    else:
        p = band_at(sp, pp, t)
        q = band_at(sm, pm, t)
        lower, upper = np.minimum(p, q), np.maximum(p, q)

    with open(samples_csv, newline='') as f:
        samples = list(csv.DictReader(f))
    with open(dated_csv, newline='') as f:
        dated = list(csv.DictReader(f))

    expected = []
    for s in samples:
        r, e = number(s['Ratio']), number(s.get('Error', '') or '')
        if r is None or not math.isfinite(r):
            expected.append((s['Sample'], 0, None, None, None, 'no ratio'))
            continue
        sols = date(t, c, lower, upper, r, e if e is not None else 0.0, m)
        if not sols:
            expected.append((s['Sample'], 0, None, None, None, 'outside the curve'))
        for i, (age, lo, hi) in enumerate(sols):
            note = 'band only' if age is None else ('' if len(sols) == 1 else 'ambiguous')
            expected.append((s['Sample'], i + 1, age, lo, hi, note))

    if len(expected) != len(dated):
        print('rows: numpy %d, program %d' % (len(expected), len(dated)))
        return 1
    counts = {}
    for n, (want, got) in enumerate(zip(expected, dated)):
        have = (got['Sample'], int(got['Solution']), number(got['Age']), number(got['AgeMin']),
                number(got['AgeMax']), got['Note'])
        if have != want:
            print('row %d differs:\n  numpy   %r\n  program %r' % (n + 1, want, have))
            return 1
        counts[want[5]] = counts.get(want[5], 0) + 1
    print('%d samples, %d rows agree to the last bit; notes %s' %
          (len(samples), len(dated), ', '.join('%s: %d' % (k or 'none', v) for k, v in sorted(counts.items()))))
    return 0


if __name__ == '__main__':
    sys.exit(main())
