#!/usr/bin/env python3
"""Puts small faults into the runtime one at a time and reports the ones no
test catches.

Each fault of faults.txt (see its head for the record's form) is applied to a
scratch copy of the tree, the test program of its area is built, the area's
tests are run one by one (ctest -L <area> -LE whole), and the file is put
back. A fault is caught when a test fails that passes on the clean copy.

Run by hand, from anywhere:
  tools/fault_sweep/sweep.py --check            # every snippet found once
  tools/fault_sweep/sweep.py [--workers N] [--jobs J] [--only ID,...] [--folder F,...]
  tools/fault_sweep/sweep.py --results after.jsonl --not-caught-in before.jsonl
  tools/fault_sweep/sweep.py --summary --results before.jsonl,after.jsonl

Every worker has its own copy under --scratch (default /tmp/qfsweep)
with its own Release build folder, configured once; later runs bring the
copies up to the tree's files and build only what changed. The results are
written as JSON lines to <scratch>/<--results> and summed up per folder;
--summary sums up such a file again (of several, the later line of a fault
wins, so a run of the survivors can follow a whole run).
"""

import argparse
import concurrent.futures
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
LIST = os.path.join(ROOT, "tools", "fault_sweep", "faults.txt")
# The folders of the tree a scratch copy takes.
COPIED = ["CMakeLists.txt", "cmake", "src", "tests", "tools", "bench", "docs"]
# Programs besides test_<area> that an area's tests run.
EXTRA_TARGETS = {
    "script": ["qfl_run"],
    "steam": ["test_steam_client", "test_steam_nougc"],
}
BUILD_TIMEOUT = 900
TEST_TIMEOUT = 60  # per test; a fault that makes a test hang is caught by it
AREA_TIMEOUT = 1500


class Fault:
    def __init__(self, fid):
        self.id = fid
        self.fields = {}
        self.find = None
        self.replace = None
        self.line = 0

    def __getattr__(self, name):
        if name in ("folder", "file", "area", "what", "open"):
            return self.fields.get(name, "")
        raise AttributeError(name)


def parse(path):
    faults = []
    cur = None
    mode = None
    buf = []
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    for n, line in enumerate(lines, 1):
        if mode in ("find", "replace"):
            if line == "=== replace" and mode == "find":
                cur.find = "\n".join(buf) + "\n"
                buf, mode = [], "replace"
            elif line == ">>>" and mode == "replace":
                cur.replace = "\n".join(buf) + "\n" if buf else ""
                buf, mode = [], None
            else:
                buf.append(line)
            continue
        if line.startswith("== "):
            cur = Fault(line[3:].strip())
            cur.line = n
            faults.append(cur)
        elif line == "<<< find":
            if cur is None:
                sys.exit(f"{path}:{n}: snippet outside a record")
            mode, buf = "find", []
        elif line.startswith("#") or not line.strip():
            continue
        elif cur is not None and re.match(r"^[a-z]+: ", line):
            key, value = line.split(": ", 1)
            cur.fields[key] = value.strip()
        else:
            sys.exit(f"{path}:{n}: cannot read: {line!r}")
    if mode is not None:
        sys.exit(f"{path}: a snippet of {cur.id} is not closed")
    return faults


def check(faults, root):
    problems = []
    seen = set()
    for f in faults:
        where = f"{LIST}:{f.line}: {f.id}"
        if f.id in seen:
            problems.append(f"{where}: the id is used twice")
        seen.add(f.id)
        for key in ("folder", "file", "area", "what"):
            if not f.fields.get(key):
                problems.append(f"{where}: no {key}")
        if f.find is None or f.replace is None:
            problems.append(f"{where}: no find/replace snippets")
            continue
        if f.find == f.replace:
            problems.append(f"{where}: the replacement is the snippet itself")
        path = os.path.join(root, f.file)
        if not os.path.isfile(path):
            problems.append(f"{where}: no file {f.file}")
            continue
        if not f.file.startswith(f"src/Files/{f.folder}/"):
            problems.append(f"{where}: {f.file} is not in folder {f.folder}")
        if not os.path.isdir(os.path.join(root, "tests", f.area)):
            problems.append(f"{where}: no test area {f.area}")
        with open(path, encoding="utf-8") as src:
            count = src.read().count(f.find)
        if count != 1:
            problems.append(f"{where}: the snippet is found {count} times in {f.file}")
    return problems


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha1(f.read()).digest()


def sync(src_root, dst_root):
    """Brings the copy's files up to the tree's, touching only files that
    differ so that the build folder rebuilds only what changed."""
    for top in COPIED:
        src = os.path.join(src_root, top)
        dst = os.path.join(dst_root, top)
        if os.path.isfile(src):
            if not os.path.exists(dst) or digest(src) != digest(dst):
                shutil.copy2(src, dst)
            continue
        wanted = set()
        for dirpath, dirnames, filenames in os.walk(src):
            dirnames[:] = [d for d in dirnames if not d.startswith("build") and d != "__pycache__"]
            rel = os.path.relpath(dirpath, src)
            os.makedirs(os.path.join(dst, rel), exist_ok=True)
            for name in filenames:
                s = os.path.join(dirpath, name)
                d = os.path.join(dst, rel, name)
                wanted.add(os.path.normpath(os.path.join(rel, name)))
                if not os.path.exists(d) or digest(s) != digest(d):
                    shutil.copy2(s, d)
        for dirpath, dirnames, filenames in os.walk(dst):
            rel = os.path.relpath(dirpath, dst)
            for name in filenames:
                if os.path.normpath(os.path.join(rel, name)) not in wanted:
                    os.remove(os.path.join(dirpath, name))


def run(cmd, cwd, timeout, log):
    start = time.time()
    try:
        p = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout,
                           text=True, errors="replace", start_new_session=True)
        out, rc = p.stdout, p.returncode
    except subprocess.TimeoutExpired as e:
        out = (e.stdout or b"").decode("utf-8", "replace") if isinstance(e.stdout, bytes) else (e.stdout or "")
        out += f"\n[timed out after {timeout} s]\n"
        rc = -1
    with open(log, "a", encoding="utf-8") as f:
        f.write(f"$ {' '.join(cmd)}  ({time.time() - start:.0f} s, rc {rc})\n{out}\n")
    return rc, out


def failed_tests(out):
    names = set()
    take = False
    for line in out.split("\n"):
        if "The following tests FAILED" in line:
            take = True
            continue
        if take:
            m = re.match(r"^\s*\d+ - (\S+)", line)
            if not m:
                break
            names.add(m.group(1))
    return names


class Worker:
    def __init__(self, index, scratch, jobs):
        self.index = index
        self.copy = os.path.join(scratch, f"w{index}")
        self.build = os.path.join(self.copy, "build")
        self.jobs = jobs
        self.log = os.path.join(scratch, f"w{index}.log")

    def prepare(self):
        os.makedirs(self.copy, exist_ok=True)
        sync(ROOT, self.copy)
        env_cmd = ["env", f"QF_JOBS={self.jobs}", "bash", os.path.join(self.copy, "tools", "build.sh"), self.build,
                   "-DCMAKE_BUILD_TYPE=Release", "-DQF_BUILD_BENCH=OFF", "-DQF_BUILD_FUZZ=OFF"]
        rc, out = run(env_cmd, self.copy, 3 * BUILD_TIMEOUT, self.log)
        if rc != 0:
            raise RuntimeError(f"worker {self.index}: the clean build failed (see {self.log})")

    def build_area(self, area):
        targets = ["test_" + area] + EXTRA_TARGETS.get(area, [])
        cmd = ["cmake", "--build", self.build, "-j", str(self.jobs)]
        for t in targets:
            cmd += ["--target", t]
        return run(cmd, self.copy, BUILD_TIMEOUT, self.log)

    def test_area(self, area):
        cmd = ["ctest", "-L", f"^{area}$", "-LE", "whole", "-j", str(self.jobs), "--timeout", str(TEST_TIMEOUT),
               "--output-on-failure"]
        rc, out = run(cmd, self.build, AREA_TIMEOUT, self.log)
        return rc, out, failed_tests(out)


def baseline(worker, areas):
    """The tests of each area that fail on the clean copy (they say nothing of a fault)."""
    known = {}
    for area in sorted(areas):
        rc, out = worker.build_area(area)
        if rc != 0:
            raise RuntimeError(f"the clean build of {area} failed (see {worker.log})")
        rc, out, failed = worker.test_area(area)
        if rc != 0 and not failed:
            raise RuntimeError(f"the clean tests of {area} did not run (see {worker.log})")
        known[area] = sorted(failed)
        if failed:
            print(f"  {area}: {len(failed)} tests fail on the clean copy: {', '.join(sorted(failed))}", flush=True)
    return known


def try_fault(worker, fault, known):
    path = os.path.join(worker.copy, fault.file)
    with open(path, encoding="utf-8") as f:
        original = f.read()
    result = {"id": fault.id, "folder": fault.folder, "area": fault.area, "file": fault.file}
    if original.count(fault.find) != 1:
        result["status"] = "not-applied"
        return result
    start = time.time()
    try:
        with open(path, "w", encoding="utf-8") as f:
            f.write(original.replace(fault.find, fault.replace, 1))
        rc, out = worker.build_area(fault.area)
        if rc != 0:
            result["status"] = "build-failed"
            result["detail"] = "\n".join(l for l in out.split("\n") if "error" in l)[:2000]
            return result
        rc, out, failed = worker.test_area(fault.area)
        new = sorted(failed - set(known.get(fault.area, [])))
        if new:
            result["status"] = "caught"
            result["by"] = new[:10]
        elif rc != 0 and not failed:
            # ctest itself gave up (the area timed out as a whole): the fault hangs a test.
            result["status"] = "caught"
            result["by"] = ["(the area's run timed out)"]
        else:
            result["status"] = "survived"
        return result
    finally:
        with open(path, "w", encoding="utf-8") as f:
            f.write(original)
        result["seconds"] = round(time.time() - start)


def summary(faults, results):
    by_id = {r["id"]: r for r in results}
    folders = {}
    for f in faults:
        r = by_id.get(f.id)
        if r is None:
            continue
        row = folders.setdefault(f.folder, {"faults": 0, "caught": 0, "open": 0, "specified": 0, "spec_caught": 0})
        row["faults"] += 1
        caught = r["status"] == "caught"
        row["caught"] += caught
        if f.open:
            row["open"] += 1
        else:
            row["specified"] += 1
            row["spec_caught"] += caught
    print(f"\n{'folder':<14}{'faults':>8}{'caught':>8}{'open':>6}{'specified caught':>20}")
    tot = {"faults": 0, "caught": 0, "open": 0, "specified": 0, "spec_caught": 0}
    for name in sorted(folders):
        row = folders[name]
        for k in tot:
            tot[k] += row[k]
        print(f"{name:<14}{row['faults']:>8}{row['caught']:>8}{row['open']:>6}"
              f"{row['spec_caught']:>13} of {row['specified']:<4}")
    print(f"{'all':<14}{tot['faults']:>8}{tot['caught']:>8}{tot['open']:>6}{tot['spec_caught']:>13} of {tot['specified']:<4}")
    if tot["specified"]:
        print(f"faults that change specified behaviour caught: {100.0 * tot['spec_caught'] / tot['specified']:.1f} %")
    for status in ("survived", "not-applied", "build-failed"):
        rows = [f for f in faults if f.id in by_id and by_id[f.id]["status"] == status]
        if rows:
            print(f"\n{status}:")
            for f in rows:
                mark = " [left open]" if f.open else ""
                print(f"  {f.id} ({f.area}){mark}: {f.what}")
                if status == "build-failed":
                    print("    " + by_id[f.id].get("detail", "").replace("\n", "\n    "))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--check", action="store_true", help="only check that every snippet is found once")
    ap.add_argument("--workers", type=int, default=4)
    ap.add_argument("--jobs", type=int, default=2, help="build and test jobs of each worker")
    ap.add_argument("--only", default="", help="fault ids, comma-separated")
    ap.add_argument("--folder", default="", help="folders of src/Files/, comma-separated")
    ap.add_argument("--area", default="", help="test areas, comma-separated")
    ap.add_argument("--not-caught-in", default="", help="only the faults not caught in this results file")
    ap.add_argument("--scratch", default="/tmp/qfsweep")
    ap.add_argument("--results", default="results.jsonl", help="file under --scratch the results go to")
    ap.add_argument("--summary", action="store_true", help="sum up the results of an earlier run (--results)")
    args = ap.parse_args()

    faults = parse(LIST)
    problems = check(faults, ROOT)
    if problems:
        print("\n".join(problems))
        sys.exit(1)
    if args.check:
        print(f"{len(faults)} faults, every snippet found once")
        return
    if args.summary:
        rows = []
        for name in args.results.split(","):
            with open(os.path.join(args.scratch, name), encoding="utf-8") as f:
                rows += [json.loads(l) for l in f if l.strip()]
        latest = {r["id"]: r for r in rows}
        summary(faults, list(latest.values()))
        return
    results_path = os.path.join(args.scratch, args.results)
    chosen = faults
    if args.only:
        ids = set(args.only.split(","))
        chosen = [f for f in chosen if f.id in ids]
    if args.folder:
        chosen = [f for f in chosen if f.folder in set(args.folder.split(","))]
    if args.area:
        chosen = [f for f in chosen if f.area in set(args.area.split(","))]
    if args.not_caught_in:
        with open(os.path.join(args.scratch, args.not_caught_in), encoding="utf-8") as f:
            caught = {r["id"] for r in map(json.loads, filter(str.strip, f)) if r["status"] == "caught"}
        chosen = [f for f in chosen if f.id not in caught]
    if not chosen:
        sys.exit("no fault chosen")

    os.makedirs(args.scratch, exist_ok=True)
    workers = [Worker(i, args.scratch, args.jobs) for i in range(min(args.workers, len(chosen)))]
    print(f"preparing {len(workers)} scratch copies under {args.scratch}", flush=True)
    with concurrent.futures.ThreadPoolExecutor(len(workers)) as pool:
        for fut in [pool.submit(w.prepare) for w in workers]:
            fut.result()
    areas = {f.area for f in chosen}
    print(f"clean runs of {len(areas)} areas", flush=True)
    # The clean runs are shared out between the workers too.
    known = {}
    groups = [sorted(areas)[i::len(workers)] for i in range(len(workers))]
    with concurrent.futures.ThreadPoolExecutor(len(workers)) as pool:
        for fut in [pool.submit(baseline, w, g) for w, g in zip(workers, groups) if g]:
            known.update(fut.result())

    # Faults of one area go to one worker in a row where possible, so that its
    # test program is relinked, not rebuilt from other changes.
    queue = sorted(chosen, key=lambda f: (f.area, f.file))
    lock = threading.Lock()
    results = []
    done = [0]
    open(results_path, "w").close()

    def serve(worker):
        while True:
            with lock:
                if not queue:
                    return
                fault = queue.pop(0)
            r = try_fault(worker, fault, known)
            with lock:
                results.append(r)
                done[0] += 1
                with open(results_path, "a", encoding="utf-8") as f:
                    f.write(json.dumps(r) + "\n")
                print(f"[{done[0]}/{len(chosen)}] {r['status']:<12} {fault.id} ({fault.area}, {r.get('seconds', 0)} s)",
                      flush=True)

    with concurrent.futures.ThreadPoolExecutor(len(workers)) as pool:
        for fut in [pool.submit(serve, w) for w in workers]:
            fut.result()
    summary(faults, results)


if __name__ == "__main__":
    main()
