#!/usr/bin/env python3
"""Whole commands of quorvane-batch as processes: processor time (user + system).

    bench/commands.py [--batch PATH] [--runs 15] [--points 14999]

Makes its own inputs in a temporary folder (a CSV of raw points drawn with a
fixed seed, a settings file and an internal files folder), runs every command
--runs times as a fresh process and prints the median and the lowest processor
time of each, measured by the kernel for the child process (wait4). Where R or
pandas are installed, the peers' figures from the same run are printed beside:
R's smooth.spline (three fits at a fixed lambda, value and derivative at twice
the points) and pandas' centred rolling median of 101 points, each as a whole
process (start, reading the CSV, the work) and the work alone.
"""
import argparse
import math
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def cpu_ms(argv, env=None):
    """Runs argv to its end; returns its processor time in ms and its output.

    posix_spawn starts the child without copying this process first, so the
    child's time is the program's own from exec to exit."""
    out = tempfile.TemporaryFile()
    actions = [(os.POSIX_SPAWN_OPEN, 0, os.devnull, os.O_RDONLY, 0),
               (os.POSIX_SPAWN_DUP2, out.fileno(), 1), (os.POSIX_SPAWN_DUP2, out.fileno(), 2)]
    exe = argv[0] if os.sep in argv[0] else shutil.which(argv[0])
    pid = os.posix_spawn(exe, argv, env if env is not None else os.environ, file_actions=actions)
    _, status, usage = os.wait4(pid, 0)
    code = os.waitstatus_to_exitcode(status)
    out.seek(0)
    text = out.read().decode(errors="replace")
    if code != 0:
        raise RuntimeError("%s failed (%d):\n%s" % (" ".join(argv), code, text))
    return (usage.ru_utime + usage.ru_stime) * 1000.0, text


def write_points(path, n, seed=12345):
    """Raw points like a compilation: random spacing, a smooth signal plus noise."""
    rng = random.Random(seed)
    ages = sorted(rng.uniform(0.0, 5000.0) for _ in range(n))
    for i in range(1, n):  # distinct ages, so every point is a bin of its own
        ages[i] = max(ages[i], ages[i - 1] + 1e-6)
    with open(path, "w") as f:
        f.write("Age,Ratio,Error\n")
        for a in ages:
            y = 4.0 + 0.6 * math.sin(a / 41.0) + 0.3 * math.sin(a / 23.0) + rng.gauss(0.0, 0.05)
            f.write("%r,%r,%r\n" % (a, y, rng.uniform(0.03, 0.1)))


def summary(times):
    return "%7.1f ms  (lowest %.1f)" % (statistics.median(times), min(times))


R_SCRIPT = r"""
p <- read.csv(commandArgs(trailingOnly = TRUE)[1])
t0 <- proc.time()
w <- 1 / (1.96 * p$Error)^2
pts <- seq(min(p$Age), max(p$Age), length.out = 2 * nrow(p))
for (y in list(p$Ratio, p$Ratio + 1.96 * p$Error, p$Ratio - 1.96 * p$Error)) {
  fit <- smooth.spline(p$Age, y, w = w, all.knots = TRUE, lambda = 1e-3)
  v <- predict(fit, pts, deriv = 0)$y
  d <- predict(fit, pts, deriv = 1)$y
}
t1 <- proc.time() - t0
cat(sprintf("%.1f\n", 1000 * (t1[["user.self"]] + t1[["sys.self"]])))
"""

PANDAS_SCRIPT = r"""
import sys, time, resource
import pandas as pd
p = pd.read_csv(sys.argv[1])
t0 = resource.getrusage(resource.RUSAGE_SELF)
m = p["Ratio"].rolling(101, center=True, min_periods=1).median()
t1 = resource.getrusage(resource.RUSAGE_SELF)
print("%.1f" % (1000 * (t1.ru_utime - t0.ru_utime + t1.ru_stime - t0.ru_stime)))
"""


def python_with(module):
    for exe in ("/usr/bin/python3", sys.executable, "python3"):
        if exe and shutil.which(exe) and subprocess.run([exe, "-c", "import " + module],
                                                        capture_output=True).returncode == 0:
            return exe
    return None


def peer(label, argv, runs):
    whole, inner = [], []
    for _ in range(runs):
        ms, text = cpu_ms(argv)
        whole.append(ms)
        inner.append(float(text.strip().splitlines()[-1]))
    print("    %-44s %s; the work alone %.1f ms" % (label, summary(whole), statistics.median(inner)))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--batch", default=os.path.join(TOP, "build", "cli", "quorvane-batch"))
    ap.add_argument("--runs", type=int, default=15)
    ap.add_argument("--points", type=int, default=14999)
    a = ap.parse_args()
    if not os.access(a.batch, os.X_OK):
        sys.exit("quorvane-batch not found at %s (build it first)" % a.batch)

    work = tempfile.mkdtemp(prefix="quorvane-bench-commands-")
    try:
        csv = os.path.join(work, "points.csv")
        write_points(csv, a.points)
        base = [a.batch, "--settings", os.path.join(work, "Quorvane.INI"), "--internal",
                os.path.join(work, "internal")]
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        example = os.path.join(TOP, "examples", "quorvane_example.xls")

        # A first run of each, so that every later run replaces tables of full size.
        spline = ["spline", "--average", "--central", "--plus", "--minus", "--bin-width", "1e-9",
                  "--from-age", "-1", "--to-age", "1e9", "--min-sd", "0.00001", "--t-multiplier", "1.96",
                  "--precision", "1", "--points", str(2 * a.points)]
        median = ["movav", "--type", "median", "--points", "101"]
        cpu_ms(base + ["import-csv", csv], env)
        cpu_ms(base + spline, env)
        cpu_ms(base + median, env)

        print("quorvane-batch as whole processes, processor time (user + system), median of %d runs;" % a.runs)
        print("%d raw points; the machine's load moves these figures by 10-20 %%." % a.points)
        commands = [
            ("info", ["info"]),
            ("import-csv (%d points)" % a.points, ["import-csv", csv]),
            ("spline --average --central --plus --minus", spline),
            ("movav --type median --points 101", median),
            ("movav --type mean --points 101", ["movav", "--type", "mean", "--points", "101"]),
            ("dump SeaSpl", ["dump", "SeaSpl"]),
        ]
        results = {}
        for label, args in commands:
            results[label] = [cpu_ms(base + args, env)[0] for _ in range(a.runs)]
            print("  %-46s %s" % (label, summary(results[label])))
            if args[0] == "spline" and shutil.which("Rscript"):
                script = os.path.join(work, "fit.R")
                with open(script, "w") as f:
                    f.write(R_SCRIPT)
                peer("R smooth.spline, three fits (whole Rscript)", ["Rscript", script, csv], max(3, a.runs // 3))
            if args[:3] == ["movav", "--type", "median"]:
                py = python_with("pandas")
                if py:
                    script = os.path.join(work, "rolling.py")
                    with open(script, "w") as f:
                        f.write(PANDAS_SCRIPT)
                    peer("pandas rolling(101).median (whole python3)", [py, script, csv], max(3, a.runs // 3))
        if os.path.exists(example):
            # The cell texts take at most 15 digits: a small sheet, but the workbook path end to end.
            label = "import examples/quorvane_example.xls"
            times = [cpu_ms(base + ["import", example, "--from", "2", "--to", "1000", "--x", "A", "--y", "B",
                                    "--err", "C"], env)[0] for _ in range(a.runs)]
            print("  %-46s %s" % (label, summary(times)))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
