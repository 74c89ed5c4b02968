"""Times two commands as whole processes, interleaved (ours, peer, ours, peer, ...) after one
warm-up run of each, and prints min/median/max of wall time, CPU time and peak memory of each
side and of the ratio ours/peer pair by pair: a ratio taken pair by pair holds while a shared
machine's speed drifts. Each run is given a fresh, empty output folder before its clock starts.

Peak memory is the command's own: a child forked from Python reports Python's pages in its
ru_maxrss (the kernel keeps the larger of the old and the new image's peak across exec), so each
command runs under GNU time, whose own few hundred KiB are all that is left of the launcher."""

import os
import shutil
import statistics
import subprocess
import tempfile
import time


class Side:
    """One command; argv and cwd may name the run's output folder as {out}."""

    def __init__(self, label, argv, cwd=None):
        self.label = label
        self.argv = argv
        self.cwd = cwd
        self.wall = []
        self.cpu = []
        self.peak = []


def empty_folder(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)


GNU_TIME = "/usr/bin/time"


def run_once(side, out):
    """Wall seconds, CPU seconds and the command's own peak resident memory in MB."""
    argv = [a.replace("{out}", out) for a in side.argv]
    cwd = side.cwd.replace("{out}", out) if side.cwd else None
    with tempfile.TemporaryFile() as err, tempfile.NamedTemporaryFile(mode="r") as peak_file:
        start = time.perf_counter()
        process = subprocess.Popen([GNU_TIME, "-q", "-f", "%M", "-o", peak_file.name] + argv, cwd=cwd,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.perf_counter() - start
        process.returncode = os.waitstatus_to_exitcode(status)
        if process.returncode != 0:
            err.seek(0)
            raise SystemExit(f"{side.label} failed ({process.returncode}): {' '.join(argv)}\n{err.read().decode()}")
        peak_kib = int(peak_file.read().split()[-1])
    return wall, usage.ru_utime + usage.ru_stime, peak_kib / 1024.0


def measure(ours, peer, outs, runs):
    """outs: (our output folder, the peer's); emptied before every run."""
    for index, side in enumerate((ours, peer)):  # warm-up, not counted
        empty_folder(outs[index])
        run_once(side, outs[index])
    for _ in range(runs):
        for index, side in enumerate((ours, peer)):
            empty_folder(outs[index])
            wall, cpu, peak = run_once(side, outs[index])
            side.wall.append(wall)
            side.cpu.append(cpu)
            side.peak.append(peak)


def spread(values, scale=1.0, digits=1):
    low, mid, high = min(values) * scale, statistics.median(values) * scale, max(values) * scale
    return f"{low:.{digits}f} / {mid:.{digits}f} / {high:.{digits}f}"


def report(title, ours, peer):
    print(f"{title}  (min / median / max of {len(ours.wall)} pairs)")
    for side in (ours, peer):
        print(f"  {side.label:<8} wall ms {spread(side.wall, 1000):<26} cpu ms {spread(side.cpu, 1000):<26} "
              f"peak MB {spread(side.peak)}")
    ratios = [a / b for a, b in zip(ours.wall, peer.wall)]
    cpu_ratios = [a / b if b > 0 else float("inf") for a, b in zip(ours.cpu, peer.cpu)]
    peak_ratios = [a / b for a, b in zip(ours.peak, peer.peak)]
    print(f"  ratio {ours.label}/{peer.label} per pair: wall {spread(ratios, digits=2)}   cpu {spread(cpu_ratios, digits=2)}   "
          f"peak {spread(peak_ratios, digits=2)} ({statistics.median(ours.peak):.1f} / "
          f"{statistics.median(peer.peak):.1f} MB median)")
