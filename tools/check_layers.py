#!/usr/bin/env python3
"""Checks that the includes of src/ only look down the layers.

The rooms, their layers and their faces come from the marked layer table of
docs/ARCHITECTURE.md. A room is a folder (a row ending in "/"), or a file
that stands on its own (a row naming the start of a file name). Every file
belongs to the room of the longest row that matches its path.

An include offends when it reaches another room that does not stand on a
lower layer (rooms on the same layer are one subsystem kept in two folders,
and may include each other), or when it reaches into another room past the
face that room's row names. Offences listed in tools/layer_exceptions.txt
are known; the check fails on any other offence and on a listed one that no
longer happens, so the list only shrinks.

It then prints the figures: the includes that climb, the pairs of rooms an
include climbs between, the largest circle of rooms that include each other,
and the seams. A seam is a hook global (g_...Hook or g_...Hooks) declared in
a header; the seam table of the document must list exactly those, so the
check also fails on a hook global the table does not name and on a row of the
table that names no hook global.

Usage: check_layers.py [--root DIR]   (DIR defaults to the tree holding this script)
"""
import argparse
import os
import re
import sys

BEGIN = "<!-- layer-table:begin -->"
END = "<!-- layer-table:end -->"
SEAMS_BEGIN = "<!-- seam-table:begin -->"
SEAMS_END = "<!-- seam-table:end -->"
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
HOOK = re.compile(r"\bg_[A-Za-z0-9]*Hooks?\b")


class Room:
    def __init__(self, layer, path, face):
        self.layer = layer
        self.path = path
        self.face = face  # "*" (every header), "-" (none yet) or a header name


def marked(text, begin, end, doc):
    if begin not in text or end not in text:
        sys.exit(f"check_layers: {doc} has no table between {begin} and {end}")
    return text.split(begin, 1)[1].split(end, 1)[0]


def read_rooms(text, doc):
    rooms = []
    for line in marked(text, BEGIN, END, doc).splitlines():
        cells = line.split()
        if len(cells) < 3 or not cells[0].isdigit():
            continue
        rooms.append(Room(int(cells[0]), cells[1], cells[2]))
    if not rooms:
        sys.exit(f"check_layers: {doc}: the layer table is empty")
    return rooms


def read_seam_names(text, doc):
    """The hook globals the seam table names, in backticks, in any column."""
    if SEAMS_BEGIN not in text:
        return None
    return set(HOOK.findall(" ".join(re.findall(r"`([^`]*)`", marked(text, SEAMS_BEGIN, SEAMS_END, doc)))))


def room_of(rooms, path):
    found = None
    for room in rooms:
        if path.startswith(room.path) and (found is None or len(room.path) > len(found.path)):
            found = room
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


def largest_circle(arrows):
    """The largest set of rooms that reach each other through includes."""
    index, low, stack, on_stack, best = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(arrows.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            circle = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                circle.append(w)
                if w == v:
                    break
            if len(circle) > len(best):
                best[:] = circle

    sys.setrecursionlimit(10000)
    for v in sorted(arrows):
        if v not in index:
            visit(v)
    return sorted(best) if len(best) > 1 else []


def main():
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description="Checks that the includes of src/ only look down the layers.")
    parser.add_argument("--root", default=here, help="the tree to check")
    args = parser.parse_args()
    src = os.path.join(args.root, "src")
    doc = os.path.join(args.root, "docs", "ARCHITECTURE.md")
    try:
        text = open(doc, encoding="utf-8").read()
    except OSError as e:
        sys.exit(f"check_layers: cannot read {doc}: {e.strerror}")
    rooms = read_rooms(text, doc)
    seam_names = read_seam_names(text, doc)
    known = read_exceptions(os.path.join(args.root, "tools", "layer_exceptions.txt"))

    offences = []  # (key, message)
    climbing = past_face = counted = 0
    climbing_pairs = set()
    arrows = {}
    unmapped = []
    hooks = {}
    for rel in source_files(src):
        here_room = room_of(rooms, rel)
        if here_room is None:
            unmapped.append(rel)
            continue
        text = open(os.path.join(src, rel), encoding="utf-8", errors="replace").read()
        for name in HOOK.findall(text):
            if rel.endswith(".h") and re.search(r"\bextern\b[^;]*\b" + name + r"\b", text):
                hooks[name] = "src/" + rel
        for line in text.splitlines():
            m = INCLUDE.match(line)
            if not m:
                continue
            target = m.group(1)
            if not os.path.exists(os.path.join(src, target)):
                continue  # a header of the build or of a library, not of src/
            there_room = room_of(rooms, target)
            if there_room is None:
                unmapped.append(target)
                continue
            if there_room is here_room:
                continue
            arrows.setdefault(here_room.path, set()).add(there_room.path)
            key = f"src/{rel} -> {target}"
            if there_room.layer > here_room.layer:
                climbing += 1
                climbing_pairs.add((here_room.path, there_room.path))
                offences.append((key, f"src/{rel}: {target}: climbs from layer {here_room.layer} "
                                      f"({here_room.path}) to {there_room.layer} ({there_room.path})"))
            elif there_room.face == "-":
                counted += 1
            elif there_room.face != "*" and os.path.basename(target) != there_room.face:
                past_face += 1
                offences.append((key, f"src/{rel}: {target}: past the face {there_room.face} of {there_room.path} "
                                      f"(layers {here_room.layer} and {there_room.layer})"))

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
    if seam_names is not None:
        for name in sorted(set(hooks) - seam_names):
            print(f"{hooks[name]}: {name}: a hook global that the seam table of docs/ARCHITECTURE.md does not list")
            failed = True
        for name in sorted(seam_names - set(hooks)):
            print(f"docs/ARCHITECTURE.md: {name}: the seam table lists a hook global that no header declares")
            failed = True

    circle = largest_circle(arrows)
    print(f"includes that climb: {climbing}; includes past a face: {past_face}; "
          f"includes into rooms without a face yet: {counted}; known exceptions: {len(known)}")
    print(f"pairs of rooms an include climbs between: {len(climbing_pairs)} of "
          f"{sum(len(v) for v in arrows.values())}")
    print(f"largest circle of rooms: {len(circle)}" + (f" ({', '.join(circle)})" if circle else ""))
    print(f"seams (hook globals): {len(hooks)}")
    for name in sorted(hooks):
        print(f"  {name}  ({hooks[name]})")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
