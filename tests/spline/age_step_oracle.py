#!/usr/bin/env python3
"""The spline of the shared oracle (scipy's make_smoothing_spline on knots spaced
as the system spaces them) evaluated at any ages, for checking the curve table on
a regular age step.

    age_step_oracle.py ORACLE_DIR POINTS.csv AGES.txt --p P --wmult W [--envelope plus|minus]

POINTS.csv: Age,Ratio,Error (ascending ages); AGES.txt: one age a line. The fit
is the oracle's at the multiplier P (scipy's lam = P / 2) with the weights
Error x W, the envelopes on Ratio +/- W x Error. An age a in the interval
x[j] <= a < x[j+1] lies at t[j] + (a - x[j]) on the oracle's knots t. Prints one
line "value derivative x 10^4" per age, every digit (repr).
"""
import argparse
import sys

import numpy as np


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("oracle_dir")
    ap.add_argument("points")
    ap.add_argument("ages")
    ap.add_argument("--p", type=float, required=True)
    ap.add_argument("--wmult", type=float, required=True)
    ap.add_argument("--envelope", choices=("plus", "minus"), default=None)
    a = ap.parse_args()
    sys.path.insert(0, a.oracle_dir)
    import spline_oracle as so

    x, y, dy = so.read_points(a.points)
    if a.envelope:
        y = y + (1.0 if a.envelope == "plus" else -1.0) * a.wmult * dy
    dy = dy * a.wmult
    curve = so.fit(x, y, dy, 0.0, lam=a.p / 2.0)
    ages = np.loadtxt(a.ages, ndmin=1)
    j = np.clip(np.searchsorted(x, ages, side="right") - 1, 0, len(x) - 2)
    pts = curve.knots[j] + (ages - x[j])
    for v, d in zip(np.asarray(curve.value(pts), dtype=float), np.asarray(curve.deriv(pts), dtype=float)):
        print(repr(float(v)), repr(float(d) * 10000))
    return 0


if __name__ == "__main__":
    sys.exit(main())
