#!/usr/bin/env python3
"""Checks that the includes of src/ only look down the layers, and that every
callback table is listed.

The modules, their layers and their public headers come from the marked
layer table of docs/ARCHITECTURE.md. A module is a folder (a row ending in
"/"), or a file that stands on its own (a row naming the start of a file
name). Every file belongs to the module of the longest row that matches its
path.

An include offends when it reaches another module that does not stand on a
lower layer (modules on the same layer are one subsystem kept in two
folders, and may include each other), or when it reaches into another module
past the public header that module's row names. Offences listed in
tools/layer_exceptions.txt are known; the check fails on any other offence
and on a listed one that no longer happens, so the list only shrinks.

A callback global is a mutable global function pointer, or a global struct
with function pointer members, that a header of src/ declares and a file
outside the declaring module assigns (a file of another module, of tests/
or of bench/), whatever its name. Constant tables and arrays (dispatch and
registration tables) are not callbacks. The callback table of the document
must list exactly those, in the first cell of its rows, so the check fails on
a callback global the table does not name and on a row that names none.

It then prints the figures: the includes that climb, the pairs of modules an
include climbs between, the largest circle of modules that include each
other, and the callback globals with their headers and the modules that fill
them.

Usage: check_layers.py [--root DIR]   (DIR defaults to the tree holding this script)
"""
import argparse
import os
import re
import sys

BEGIN = "<!-- layer-table:begin -->"
END = "<!-- layer-table:end -->"
CALLBACKS_BEGIN = "<!-- callback-table:begin -->"
CALLBACKS_END = "<!-- callback-table:end -->"
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
GLOBAL_NAME = re.compile(r"\bg_\w+\b")
# A declarator of a function pointer: "(*name)(", not "(*const name)(".
POINTER_DECLARATOR = re.compile(r"\(\s*\*\s*(const\b\s*)?(\w+)\s*\)\s*\(")
# Aliases of function pointer types.
POINTER_TYPEDEF = re.compile(r"\btypedef\b[^;{}]*?\(\s*\*\s*(\w+)\s*\)\s*\(")
POINTER_USING = re.compile(r"\busing\s+(\w+)\s*=[^;{}]*?\(\s*\*\s*\)\s*\(")
RECORD = re.compile(r"\b(?:struct|class)\s+(\w+)\s*(?:final\s*)?(?::[^{;]*)?\{")
EXTERN_POINTER = re.compile(r"\bextern\s+([^;(]*)\(\s*\*\s*(const\b\s*)?(\w+)\s*\)\s*\(")
EXTERN_OBJECT = re.compile(r"\bextern\s+(const\s+)?(?:struct\s+)?([\w:]+)\s+(\w+)\s*;")


class Module:
    def __init__(self, layer, path, header):
        self.layer = layer
        self.path = path
        self.header = header  # "*" (every header), "-" (none yet) or a header name


def marked(text, begin, end, doc):
    if begin not in text or end not in text:
        sys.exit(f"check_layers: {doc} has no table between {begin} and {end}")
    return text.split(begin, 1)[1].split(end, 1)[0]


def read_modules(text, doc):
    modules = []
    for line in marked(text, BEGIN, END, doc).splitlines():
        cells = line.split()
        if len(cells) < 3 or not cells[0].isdigit():
            continue
        modules.append(Module(int(cells[0]), cells[1], cells[2]))
    if not modules:
        sys.exit(f"check_layers: {doc}: the layer table is empty")
    return modules


def read_listed_callbacks(text, doc):
    """The globals the callback table names, in backticks in the first cell of a row."""
    if CALLBACKS_BEGIN not in text:
        return None
    names = set()
    for line in marked(text, CALLBACKS_BEGIN, CALLBACKS_END, doc).splitlines():
        cells = line.strip().strip("|").split("|")
        if line.strip().startswith("|") and cells:
            for quoted in re.findall(r"`([^`]*)`", cells[0]):
                names.update(GLOBAL_NAME.findall(quoted))
    return names


def module_of(modules, path):
    found = None
    for module in modules:
        if path.startswith(module.path) and (found is None or len(module.path) > len(found.path)):
            found = module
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


def without_comments(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def top_level(body):
    """The text of a braced body outside its inner braces."""
    out, depth = [], 0
    for c in body:
        if c == "{":
            depth += 1
        elif c == "}":
            depth -= 1
        elif depth == 0:
            out.append(c)
    return "".join(out)


def pointer_types(texts):
    """The function pointer aliases, and the records with a function pointer member."""
    aliases = set()
    for text in texts:
        aliases.update(POINTER_TYPEDEF.findall(text))
        aliases.update(POINTER_USING.findall(text))
    records = set()
    for text in texts:
        for m in RECORD.finditer(text):
            i, depth = m.end(), 1
            while depth and i < len(text):
                depth += {"{": 1, "}": -1}.get(text[i], 0)
                i += 1
            for member in top_level(text[m.end():i - 1]).split(";"):
                member = member.strip()
                first = member.split()[0] if member.split() else ""
                # A member, not a method taking a function pointer: nothing
                # before the declarator opens a parenthesis.
                declarator = POINTER_DECLARATOR.search(member)
                if (declarator and "(" not in member[:declarator.start()] and not declarator.group(1)) \
                        or first in aliases or first.startswith("std::function"):
                    records.add(m.group(1))
                    break
    return aliases, records


def declared_callbacks(headers, aliases, records):
    """The mutable globals of function pointer type, or of a record with such members, the headers declare."""
    found = {}
    for rel, text in headers:
        for m in EXTERN_POINTER.finditer(text):
            if not m.group(2) and "(" not in m.group(1):
                found[m.group(3)] = rel
        for m in EXTERN_OBJECT.finditer(text):
            if not m.group(1) and m.group(2).split("::")[-1] in aliases | records:
                found[m.group(3)] = rel
    return found


def assigns(name):
    """Finds in a text an assignment to the global or one of its members, or a
    non-const reference or pointer taken to it."""
    n = re.escape(name)
    assignment = re.compile(r"\b" + n + r"\b\s*(?:(?:\.|->)\s*\w+\s*|\[[^\]]*\]\s*)*=(?!=)")
    taken = re.compile(r"(?<!&)&(?!&)\s*" + n + r"\b(?!\s*(?:\.|->|\[))"
                       r"|(?<!&)&\s*\w+\s*=\s*" + n + r"\b\s*;")

    def search(text):
        if assignment.search(text):
            return True
        for m in taken.finditer(text):
            start = max(text.rfind(c, 0, m.start()) for c in ";{}") + 1
            if not re.search(r"\bconst\b", text[start:m.start()]):
                return True
        return False

    return search


def filling_places(root, modules):
    """Every file that may fill a callback global: (its module's path or the file, its text)."""
    for top in ("src", "tests", "bench"):
        base = os.path.join(root, top)
        for folder, dirs, files in os.walk(base):
            dirs.sort()
            for name in sorted(files):
                if not name.endswith((".h", ".cpp", ".hpp", ".cc")):
                    continue
                path = os.path.join(folder, name)
                rel = os.path.relpath(path, base)
                if top == "src":
                    module = module_of(modules, rel)
                    place = module.path if module else rel
                else:
                    place = f"{top}/{rel.split(os.sep)[0]}" if os.sep in rel else f"{top}/{rel}"
                text = without_comments(open(path, encoding="utf-8", errors="replace").read())
                yield top == "src", place, text


def callback_globals(root, modules, src_texts):
    """The callback globals: name -> (declaring header, the places outside its module that fill it)."""
    aliases, records = pointer_types([text for _, text in src_texts])
    declared = declared_callbacks([(rel, text) for rel, text in src_texts if rel.endswith(".h")], aliases, records)
    patterns = {name: assigns(name) for name in declared}
    fillers = {name: set() for name in declared}
    for in_src, place, text in filling_places(root, modules):
        for name, pattern in patterns.items():
            home = module_of(modules, declared[name])
            if in_src and home is not None and place == home.path:
                continue
            if name in text and pattern(text):
                fillers[name].add(place)
    return {name: ("src/" + declared[name], sorted(fillers[name])) for name in declared if fillers[name]}


def largest_circle(arrows):
    """The largest set of modules that reach each other through includes."""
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
    modules = read_modules(text, doc)
    listed = read_listed_callbacks(text, doc)
    known = read_exceptions(os.path.join(args.root, "tools", "layer_exceptions.txt"))

    offences = []  # (key, message)
    climbing = past_header = counted = 0
    climbing_pairs = set()
    arrows = {}
    unmapped = []
    src_texts = []
    for rel in source_files(src):
        here_module = module_of(modules, rel)
        if here_module is None:
            unmapped.append(rel)
            continue
        text = open(os.path.join(src, rel), encoding="utf-8", errors="replace").read()
        src_texts.append((rel, without_comments(text)))
        for line in text.splitlines():
            m = INCLUDE.match(line)
            if not m:
                continue
            target = m.group(1)
            if not os.path.exists(os.path.join(src, target)):
                continue  # a header of the build or of a library, not of src/
            there_module = module_of(modules, target)
            if there_module is None:
                unmapped.append(target)
                continue
            if there_module is here_module:
                continue
            arrows.setdefault(here_module.path, set()).add(there_module.path)
            key = f"src/{rel} -> {target}"
            if there_module.layer > here_module.layer:
                climbing += 1
                climbing_pairs.add((here_module.path, there_module.path))
                offences.append((key, f"src/{rel}: {target}: climbs from layer {here_module.layer} "
                                      f"({here_module.path}) to {there_module.layer} ({there_module.path})"))
            elif there_module.header == "-":
                counted += 1
            elif there_module.header != "*" and os.path.basename(target) != there_module.header:
                past_header += 1
                offences.append((key, f"src/{rel}: {target}: past the public header {there_module.header} of "
                                      f"{there_module.path} (layers {here_module.layer} and {there_module.layer})"))
    callbacks = callback_globals(args.root, modules, src_texts)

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
    if listed is not None:
        for name in sorted(set(callbacks) - listed):
            header, fillers = callbacks[name]
            print(f"{header}: {name}: a callback global (filled by {', '.join(fillers)}) that the callback "
                  f"table of docs/ARCHITECTURE.md does not list")
            failed = True
        for name in sorted(listed - set(callbacks)):
            print(f"docs/ARCHITECTURE.md: {name}: the callback table lists a global that is no callback global "
                  f"(none declared in a header of src/ and filled outside its module)")
            failed = True

    circle = largest_circle(arrows)
    print(f"includes that climb: {climbing}; includes past a public header: {past_header}; "
          f"includes into modules without a public header yet: {counted}; known exceptions: {len(known)}")
    print(f"pairs of modules an include climbs between: {len(climbing_pairs)} of "
          f"{sum(len(v) for v in arrows.values())}")
    print(f"largest circle of modules: {len(circle)}" + (f" ({', '.join(circle)})" if circle else ""))
    print(f"callback globals: {len(callbacks)}")
    for name in sorted(callbacks):
        header, fillers = callbacks[name]
        print(f"  {name}  ({header}; filled by {', '.join(fillers)})")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
