#!/usr/bin/env python3
"""scipy's own choice of smoothing for points, for checking the GCV optimum of
the spline core against a program nobody here wrote.

    scipy_gcv.py POINTS.csv

POINTS.csv has the header x,y,dy (ages ascending). The knots are spaced as the
core spaces them, x'_i = x_1 + sum of h_j, h_j = (x[j+1] - x[j]) - 1e-7.
make_smoothing_spline(x', y, w = 1 / dy^2, lam = None) minimises
sum w (y - g)^2 + lam integral g''^2 with lam chosen by its GCV criterion; it
prints "lam L" with repr. (Its criterion sums the residuals without the weights,
so it matches the weighted one only for equal dy.)
"""
import sys

import numpy as np
from scipy.interpolate import make_smoothing_spline
from scipy.interpolate import _bsplines


def main(argv):
    data = np.loadtxt(argv[1], delimiter=",", skiprows=1, ndmin=2)
    x, y, dy = data[:, 0], data[:, 1], data[:, 2]
    knots = np.concatenate(([x[0]], x[0] + np.cumsum((x[1:] - x[:-1]) - 1e-7)))
    chosen = {}
    original = _bsplines._compute_optimal_gcv_parameter

    def spy(*args):
        chosen["lam"] = original(*args)
        return chosen["lam"]

    _bsplines._compute_optimal_gcv_parameter = spy
    make_smoothing_spline(knots, y, w=1.0 / dy ** 2, lam=None)
    print("lam", repr(float(chosen["lam"])))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
