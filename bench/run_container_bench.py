#!/usr/bin/env python3
"""The storage container against Info-ZIP on the same files, whole processes, interleaved pairs:
saving (container_bench save against zip -6 with a password) and loading (container_bench load
against unzip with the password), at each item count and size asked for. Then a save after one
small change to a container holding one large incompressible item (container_bench resave, which
times its save alone after opening the file, against zip updating the same entry of its archive),
at each large size asked for. Build first with
  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DJOV_WITH_DESKTOP=OFF -DJOV_BENCH=ON
  cmake --build build-bench --target container_bench
Usage: bench/run_container_bench.py [--build build-bench] [--runs 5] [--sets 10x2048,1000x2048,...]
                                   [--temp-files N] [--resave 31457280,314572800]"""

import argparse
import filecmp
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pairs  # noqa: E402

PASSWORD = "benchpassword"


def same_trees(a, b):
    compare = filecmp.dircmp(a, b)
    if compare.left_only or compare.right_only or compare.funny_files:
        return False
    _, mismatch, errors = filecmp.cmpfiles(a, b, compare.common_files, shallow=False)
    return not mismatch and not errors


def resave(bench, work, size, runs):
    """Pairs of one save after a small change: ours timed inside the process, zip as a whole process."""
    data = os.path.join(work, "large")
    pairs.empty_folder(data)
    subprocess.run([bench, "gen-large", data, str(size)], check=True)
    names = sorted(os.listdir(data))
    base = os.path.join(work, "base")
    pairs.empty_folder(base)
    subprocess.run([bench, "save", data, os.path.join(base, "out.wfd")], check=True)
    subprocess.run(["zip", "-q", "-6", "-P", PASSWORD, os.path.join(base, "ref.zip")] + names, cwd=data, check=True)
    ours = pairs.Side("ours", [])
    peer = pairs.Side("zip", [])
    run = os.path.join(work, "run")
    for index in range(runs + 1):  # the first pair warms up and is not counted
        for side in (ours, peer):
            # The copies are made before the clock starts.
            pairs.empty_folder(run)
            if side is ours:
                target = os.path.join(run, "out.wfd")
                shutil.copyfile(os.path.join(base, "out.wfd"), target)
                done = subprocess.run([bench, "resave", target, os.path.join(run, "files")], check=True,
                                      capture_output=True, text=True)
                wall_ms, cpu_ms = (float(x) for x in done.stdout.split())
                wall, cpu, peak = wall_ms / 1000, cpu_ms / 1000, 0.0
                if index == 0:  # what the save wrote reads back
                    check = os.path.join(work, "check")
                    pairs.empty_folder(check)
                    subprocess.run([bench, "load", target, check], check=True)
                    if not same_trees(os.path.join(run, "files"), check):
                        raise SystemExit("the container saved after a change does not read back")
            else:
                files = os.path.join(run, "files")
                shutil.copytree(data, files)
                with open(os.path.join(files, "small.txt"), "a") as small:
                    small.write("moms saldo\n")
                target = os.path.join(run, "ref.zip")
                shutil.copyfile(os.path.join(base, "ref.zip"), target)
                side.argv = ["zip", "-q", "-6", "-P", PASSWORD, target, "small.txt"]
                side.cwd = files
                wall, cpu, peak = pairs.run_once(side, run)
            if index > 0:
                side.wall.append(wall)
                side.cpu.append(cpu)
                side.peak.append(peak)
    print(f"save after a small change, {size} B incompressible item  (min / median / max of {runs} pairs; "
          f"ours: the save alone, zip: the whole process)")
    for side in (ours, peer):
        print(f"  {side.label:<8} wall ms {pairs.spread(side.wall, 1000):<26} "
              f"cpu ms {pairs.spread(side.cpu, 1000)}")
    ratios = [a / b for a, b in zip(ours.wall, peer.wall)]
    print(f"  ratio ours/zip per pair: wall {pairs.spread(ratios, digits=2)}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build-bench")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--sets", default="10x2048,1000x2048,10000x2048,1x209715200",
                        help="comma-separated COUNTxSIZE: that many items of that many bytes")
    parser.add_argument("--resave", default="31457280,314572800",
                        help="comma-separated sizes of the large item of the save after a small change; empty for none")
    parser.add_argument("--temp-files", type=int, default=0,
                        help="unrelated files in the program's temp folder, as in a folder others share")
    args = parser.parse_args()
    bench = os.path.join(os.path.abspath(args.build), "bin", "container_bench")

    with tempfile.TemporaryDirectory() as work:
        # The program's settings and temp folder stay inside the scratch folder.
        home = os.path.join(work, "home")
        os.environ.update(HOME=home, JOV_TEST_HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                          XDG_CACHE_HOME=os.path.join(home, ".cache"), XDG_RUNTIME_DIR=os.path.join(work, "run"))
        os.makedirs(os.environ["XDG_RUNTIME_DIR"], mode=0o700)
        temp = os.path.join(home, ".cache", "tessdal-lexfors", "temp")
        os.makedirs(temp, mode=0o700)
        for i in range(args.temp_files):
            open(os.path.join(temp, f"other{i}.dat"), "w").close()
        cpu = {}
        for item in args.sets.split(","):
            count, size = (int(x) for x in item.split("x"))
            data = os.path.join(work, "data")
            pairs.empty_folder(data)
            subprocess.run([bench, "gen", data, str(count), str(size)], check=True)
            names = sorted(os.listdir(data))
            saved = [os.path.join(work, "save-ours"), os.path.join(work, "save-zip")]
            ours = pairs.Side("ours", [bench, "save", data, "{out}/out.wfd"])
            peer = pairs.Side("zip", ["zip", "-q", "-6", "-P", PASSWORD, "{out}/ref.zip"] + names, cwd=data)
            pairs.measure(ours, peer, saved, args.runs)
            pairs.report(f"save {count} x {size} B", ours, peer)
            cpu[(count, size, "save")] = (statistics.median(ours.cpu), statistics.median(peer.cpu))

            loaded = [os.path.join(work, "load-ours"), os.path.join(work, "load-zip")]
            ours = pairs.Side("ours", [bench, "load", os.path.join(saved[0], "out.wfd"), "{out}"])
            peer = pairs.Side("unzip", ["unzip", "-q", "-o", "-P", PASSWORD, os.path.join(saved[1], "ref.zip"),
                                        "-d", "{out}"])
            pairs.measure(ours, peer, loaded, args.runs)
            pairs.report(f"load {count} x {size} B", ours, peer)
            cpu[(count, size, "load")] = (statistics.median(ours.cpu), statistics.median(peer.cpu))
            if not same_trees(data, loaded[0]) or not same_trees(data, loaded[1]):
                raise SystemExit("the loaded files differ from the saved ones")

        # CPU growth between two counts of the same item size, ours against the peer's.
        for (count, size, kind), (a, b) in cpu.items():
            for (count2, size2, kind2), (a2, b2) in cpu.items():
                if size2 == size and kind2 == kind and count2 > count and a > 0 and b > 0:
                    print(f"{kind} CPU growth {count} -> {count2} items of {size} B: ours {a2 / a:.1f}x, "
                          f"peer {b2 / b:.1f}x")

        for size in filter(None, args.resave.split(",")):
            resave(bench, work, int(size), args.runs)


if __name__ == "__main__":
    main()
