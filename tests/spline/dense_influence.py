#!/usr/bin/env python3
"""The weighted cubic smoothing spline as dense matrices, for checking the
band algorithms of the spline core against a computation that shares none of
their code or their notation.

    dense_influence.py POINTS.csv P [P ...]        statistics at each multiplier P
    dense_influence.py POINTS.csv --gcv-min LO HI  the multiplier that minimises gcv

POINTS.csv has the header x,y,dy,sigma (ages ascending; dy the weights of the
fit, sigma the points' own uncertainties). The knots are spaced as the core
spaces them, h_i = (x[i+1] - x[i]) - 1e-7.

The penalty is Green and Silverman's: Q the n x (n-2) second-difference matrix,
R the (n-2) x (n-2) tridiagonal matrix with (h_(j-1) + h_j) / 3 on the diagonal
and h_j / 6 beside it, so that integral g''^2 = g' Q R^-1 Q' g for the natural
spline through the values g. The fit minimises
sum ((g_i - y_i) / dy_i)^2 + (P / 2) integral g''^2, so the influence matrix is
A = (W + (P / 2) K)^-1 W with W = diag(1 / dy^2) and K = Q R^-1 Q'.

For each P it prints one line "p P edf E chi2 C gcv G F F" and one line
"A a_1 ... a_n" (every number with repr), edf = trace A, chi2 = sum
((g - y) / sigma)^2, gcv = n chi2 / (n - edf)^2, F = sum ((g - y) / dy)^2.
"""
import sys

import numpy as np


def read_points(path):
    data = np.loadtxt(path, delimiter=",", skiprows=1, ndmin=2)
    return data[:, 0], data[:, 1], data[:, 2], data[:, 3]


def penalty(x):
    n = len(x)
    h = (x[1:] - x[:-1]) - 1e-7
    Q = np.zeros((n, n - 2))
    R = np.zeros((n - 2, n - 2))
    for j in range(n - 2):
        Q[j, j] = 1.0 / h[j]
        Q[j + 1, j] = -1.0 / h[j] - 1.0 / h[j + 1]
        Q[j + 2, j] = 1.0 / h[j + 1]
        R[j, j] = (h[j] + h[j + 1]) / 3.0
        if j + 1 < n - 2:
            R[j, j + 1] = R[j + 1, j] = h[j + 1] / 6.0
    return Q @ np.linalg.solve(R, Q.T)


def statistics(x, y, dy, sigma, K, p):
    n = len(x)
    W = np.diag(1.0 / dy ** 2)
    A = np.linalg.solve(W + (p / 2.0) * K, W)
    g = A @ y
    edf = np.trace(A)
    chi2 = float(np.sum(((g - y) / sigma) ** 2))
    F = float(np.sum(((g - y) / dy) ** 2))
    gcv = n * chi2 / (n - edf) ** 2
    return edf, chi2, gcv, F, np.diag(A)


def gcv_min(x, y, dy, sigma, K, lo, hi):
    """Golden section on ln p, to a bracket of 1e-10."""
    a, b = np.log(lo), np.log(hi)
    ratio = (np.sqrt(5.0) - 1.0) / 2.0
    c, d = b - ratio * (b - a), a + ratio * (b - a)
    fc = statistics(x, y, dy, sigma, K, np.exp(c))[2]
    fd = statistics(x, y, dy, sigma, K, np.exp(d))[2]
    while b - a > 1e-10:
        if fc < fd:
            b, d, fd = d, c, fc
            c = b - ratio * (b - a)
            fc = statistics(x, y, dy, sigma, K, np.exp(c))[2]
        else:
            a, c, fc = c, d, fd
            d = a + ratio * (b - a)
            fd = statistics(x, y, dy, sigma, K, np.exp(d))[2]
    return np.exp((a + b) / 2.0)


def main(argv):
    x, y, dy, sigma = read_points(argv[1])
    K = penalty(x)
    if argv[2] == "--gcv-min":
        p = gcv_min(x, y, dy, sigma, K, float(argv[3]), float(argv[4]))
        print("p", repr(float(p)), "gcv", repr(float(statistics(x, y, dy, sigma, K, p)[2])))
        return 0
    for arg in argv[2:]:
        p = float(arg)
        edf, chi2, gcv, F, diag = statistics(x, y, dy, sigma, K, p)
        print("p", repr(p), "edf", repr(float(edf)), "chi2", repr(chi2), "gcv", repr(float(gcv)), "F", repr(F))
        print("A", " ".join(repr(float(a)) for a in diag))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
