#!/usr/bin/env python3
"""Checks that the includes of src/ only look down the layers.

The layers and faces come from the marked table of docs/ARCHITECTURE.md.
An include offends when it climbs to a higher layer, or when it reaches into
another folder past the face that folder's row names. Offences listed in
tools/layer_exceptions.txt are known; the check fails on any other offence
and on a listed one that no longer happens. It then prints the figures and
the hook globals, which are the seams of today.

Usage: check_layers.py [--root DIR]   (DIR defaults to the tree holding this script)
"""
import argparse
import os
import re
import sys

BEGIN = "<!-- layer-table:begin -->"
END = "<!-- layer-table:end -->"
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
HOOK = re.compile(r"\bg_[A-Za-z0-9]*Hooks?\b")


class Row:
    def __init__(self, layer, path, face):
        self.layer = layer
        self.path = path
        self.face = face  # "*", "-", a header name, or "." for a file row

    @property
    def is_folder(self):
        return self.path.endswith("/")


def read_table(doc):
    try:
        text = open(doc, encoding="utf-8").read()
    except OSError as e:
        sys.exit(f"check_layers: cannot read {doc}: {e.strerror}")
    if BEGIN not in text or END not in text:
        sys.exit(f"check_layers: {doc} has no layer table between {BEGIN} and {END}")
    block = text.split(BEGIN, 1)[1].split(END, 1)[0]
    rows = []
    for line in block.splitlines():
        cells = line.split()
        if len(cells) < 3 or not cells[0].isdigit():
            continue
        row = Row(int(cells[0]), cells[1], cells[2])
        if row.is_folder == (row.face == "."):
            sys.exit(f"check_layers: {doc}: row {row.path}: a folder names a face, a file row has '.'")
        rows.append(row)
    if not rows:
        sys.exit(f"check_layers: {doc}: the layer table is empty")
    return rows


def best(rows, path, folders_only=False):
    found = None
    for row in rows:
        if folders_only and not row.is_folder:
            continue
        if path.startswith(row.path) and (found is None or len(row.path) > len(found.path)):
            found = row
    return found


def read_exceptions(path):
    known = set()
    if not os.path.exists(path):
        return known
    for line in open(path, encoding="utf-8"):
        line = line.strip()
        if line and not line.startswith("#"):
            known.add(line)
    return known


def source_files(src):
    for folder, dirs, files in os.walk(src):
        dirs.sort()
        for name in sorted(files):
            if name.endswith((".h", ".cpp")):
                yield os.path.relpath(os.path.join(folder, name), src)


def main():
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description="Checks that the includes of src/ only look down the layers.")
    parser.add_argument("--root", default=here, help="the tree to check")
    args = parser.parse_args()
    src = os.path.join(args.root, "src")
    rows = read_table(os.path.join(args.root, "docs", "ARCHITECTURE.md"))
    known = read_exceptions(os.path.join(args.root, "tools", "layer_exceptions.txt"))

    offences = []  # (key, message)
    climbing = past_face = counted = 0
    unmapped = []
    hooks = {}
    for rel in source_files(src):
        here_row = best(rows, rel)
        if here_row is None:
            unmapped.append(rel)
            continue
        here_folder = best(rows, rel, folders_only=True)
        text = open(os.path.join(src, rel), encoding="utf-8", errors="replace").read()
        for name in HOOK.findall(text):
            if rel.endswith(".h") and re.search(r"\bextern\b[^;]*\b" + name + r"\b", text):
                hooks[name] = "src/" + rel
            elif name not in hooks:
                hooks[name] = None
        for line in text.splitlines():
            m = INCLUDE.match(line)
            if not m:
                continue
            target = m.group(1)
            if not os.path.exists(os.path.join(src, target)):
                continue  # a header of the build or of a library, not of src/
            there_row = best(rows, target)
            if there_row is None:
                unmapped.append(target)
                continue
            there_folder = best(rows, target, folders_only=True)
            key = f"src/{rel} -> {target}"
            if there_row.layer > here_row.layer:
                climbing += 1
                offences.append((key, f"src/{rel}: {target}: climbs from layer {here_row.layer} to {there_row.layer}"))
            elif there_folder is not here_folder and there_folder.face != "*":
                if there_folder.face == "-":
                    counted += 1
                elif os.path.basename(target) != there_folder.face:
                    past_face += 1
                    offences.append((key, f"src/{rel}: {target}: past the face {there_folder.face} of {there_folder.path} "
                                          f"(layers {here_row.layer} and {there_row.layer})"))

    failed = False
    for rel in sorted(set(unmapped)):
        print(f"src/{rel}: no row of the layer table holds this file")
        failed = True
    seen = set()
    for key, message in offences:
        seen.add(key)
        if key not in known:
            print(message)
            failed = True
    for key in sorted(known - seen):
        print(f"{key}: listed in tools/layer_exceptions.txt but no longer an offence; remove the line")
        failed = True

    print(f"includes that climb: {climbing}; includes past a face: {past_face}; "
          f"includes into folders without a face yet: {counted}; known exceptions: {len(known)}")
    print(f"seams (hook globals): {len(hooks)}")
    for name in sorted(hooks):
        print(f"  {name}" + (f"  ({hooks[name]})" if hooks[name] else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
