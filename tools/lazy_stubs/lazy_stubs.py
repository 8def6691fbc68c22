#!/usr/bin/env python3
"""Writes the trampolines that open shared libraries on their first call.

Given the object files of a program part and the shared libraries it should
not load at start, this finds every function the objects import from those
libraries and writes:

  * an x86-64 assembly file with one global function per import, under the
    import's own name, that jumps through a slot; an empty slot calls the
    table's resolver, which opens the whole library once and fills its slots;
  * a C++ file with the table the resolver reads (library names, import
    names and the library of each), kept free of pointers so that it needs
    no relocation at start.

Other imported data cannot be reached through a trampoline, with one kind
of exception: the virtual tables and type records of C++ classes (_ZTV,
_ZTI), which code that makes objects of a library's classes names. The
program holds its own copy of each, zero until the library opens, when the
resolver copies the library's in, as the loader's copy relocation would
have done at start.

Call sites stay unchanged: the linker binds them to the trampolines instead
of to the libraries, which are then no longer needed at start.

Usage:
  lazy_stubs.py --name NAME --objects LISTFILE --asm OUT.S --table OUT.cpp
                LIBRARY[:SONAME] ...

LISTFILE names one object file per line. A library is given by its link-time
path; its run-time name is its SONAME unless one is given after a colon.
"""

import argparse
import os
import re
import subprocess
import sys

FUNCTION_TYPES = {"T", "W", "i"}
COPIED_PREFIXES = ("_ZTV", "_ZTI")


def run(args):
    result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        sys.exit("lazy_stubs: %s failed: %s" % (" ".join(args[:3]), result.stderr.strip()))
    return result.stdout


def symbols_of_objects(objects):
    undefined, defined = set(), set()
    # nm takes many files at once; a few hundred per call keeps the command line short.
    for start in range(0, len(objects), 200):
        for line in run(["nm", "-P", "--no-sort"] + objects[start:start + 200]).splitlines():
            parts = line.split()
            if len(parts) < 2 or line.endswith(":"):
                continue
            name, kind = parts[0], parts[1]
            if kind == "U":
                undefined.add(name)
            elif kind not in ("w", "v"):
                defined.add(name)
    return undefined - defined


def exports_of_library(path):
    """Name -> (nm type, size in bytes)."""
    exports = {}
    for line in run(["nm", "-D", "-P", "-S", "--defined-only", path]).splitlines():
        parts = line.split()
        if len(parts) < 2:
            continue
        name = parts[0].split("@")[0]
        size = int(parts[3], 16) if len(parts) > 3 else 0
        # The default version wins over older ones of the same name.
        if name not in exports or "@@" in parts[0]:
            exports[name] = (parts[1], size)
    return exports


def soname_of(path):
    match = re.search(r"\(SONAME\)\s+Library soname: \[([^\]]+)\]", run(["readelf", "-d", path]))
    if not match:
        sys.exit("lazy_stubs: %s has no SONAME" % path)
    return match.group(1)


def short_name(path):
    base = os.path.basename(path)
    if base.startswith("lib"):
        base = base[3:]
    return base.split(".so")[0]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--name", required=True)
    parser.add_argument("--objects", required=True)
    parser.add_argument("--asm", required=True)
    parser.add_argument("--table", required=True)
    parser.add_argument("libraries", nargs="+")
    options = parser.parse_args()
    if not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", options.name):
        sys.exit("lazy_stubs: the table name must be an identifier")

    with open(options.objects) as listing:
        objects = [line.strip() for line in listing if line.strip()]
    imports = symbols_of_objects(objects)

    libraries = []  # (short name, soname, [imports])
    copies = []  # (name, library index, size)
    taken = set()
    problems = []
    for spec in options.libraries:
        path, _, soname = spec.partition(":")
        soname = soname or soname_of(path)
        mine = []
        for name, (kind, size) in sorted(exports_of_library(path).items()):
            if name not in imports or name in taken:
                continue
            taken.add(name)
            if kind in FUNCTION_TYPES:
                mine.append(name)
            elif name.startswith(COPIED_PREFIXES) and size > 0:
                copies.append((name, len(libraries), size))
            else:
                problems.append("%s is data in %s: it cannot be reached through a trampoline" % (name, soname))
        libraries.append((short_name(path), soname, mine))
    if problems:
        sys.exit("lazy_stubs: " + "; ".join(problems))

    symbols = [(name, index) for index, (_, _, names) in enumerate(libraries) for name in names]
    prefix = "qf_lazy_" + options.name

    asm = [
        "# Made by tools/lazy_stubs/lazy_stubs.py; do not edit.",
        "  .text",
    ]
    for number, (name, _) in enumerate(symbols):
        asm += [
            "  .globl %s" % name,
            "  .type %s, @function" % name,
            "  .p2align 4",
            "%s:" % name,
            "  endbr64",
            "  movq %s_slots+%d(%%rip), %%r11" % (prefix, 8 * number),
            "  testq %r11, %r11",
            "  jz .Lfirst_%d" % number,
            "  jmpq *%r11",
            ".Lfirst_%d:" % number,
            "  movl $%d, %%r11d" % number,
            "  jmp %s_enter" % prefix,
            "  .size %s, .-%s" % (name, name),
        ]
    # Keeps every argument register (the integer ones, the vector ones and
    # %al, the vector count of a variadic call) across the resolver, which
    # answers with the function to go on to.
    asm += [
        "  .p2align 4",
        "%s_enter:" % prefix,
        "  pushq %rdi", "  pushq %rsi", "  pushq %rdx", "  pushq %rcx",
        "  pushq %r8", "  pushq %r9", "  pushq %rax", "  pushq %r10",
        "  subq $136, %rsp",
    ]
    asm += ["  movdqu %%xmm%d, %d(%%rsp)" % (i, 16 * i) for i in range(8)]
    asm += [
        "  movl %r11d, %edi",
        "  call %s_resolve@PLT" % prefix,
        "  movq %rax, %r11",
    ]
    asm += ["  movdqu %d(%%rsp), %%xmm%d" % (16 * i, i) for i in range(8)]
    asm += [
        "  addq $136, %rsp",
        "  popq %r10", "  popq %rax", "  popq %r9", "  popq %r8",
        "  popq %rcx", "  popq %rdx", "  popq %rsi", "  popq %rdi",
        "  jmpq *%r11",
        "  .size %s_enter, .-%s_enter" % (prefix, prefix),
        "  .bss",
        "  .p2align 3",
        "  .globl %s_slots" % prefix,
        "  .hidden %s_slots" % prefix,
        "%s_slots:" % prefix,
        "  .zero %d" % max(8, 8 * len(symbols)),
    ]
    # The program's copies of the library's class tables, then where each is.
    for name, _, size in copies:
        asm += [
            "  .p2align 4",
            "  .globl %s" % name,
            "  .type %s, @object" % name,
            "  .size %s, %d" % (name, size),
            "%s:" % name,
            "  .zero %d" % size,
        ]
    asm += [
        '  .section .data.rel.ro,"aw"',
        "  .p2align 3",
        "  .globl %s_copies" % prefix,
        "  .hidden %s_copies" % prefix,
        "%s_copies:" % prefix,
    ]
    asm += ["  .quad %s" % name for name, _, _ in copies] or ["  .quad 0"]
    asm += [
        '  .section .note.GNU-stack,"",@progbits',
        "",
    ]

    def text_block(names):
        offsets, text = [], ""
        for n in names:
            offsets.append(len(text))
            text += n + "\0"
        return offsets, text

    lib_offsets, lib_text = text_block([soname for _, soname, _ in libraries])
    short_offsets, short_text = text_block([short for short, _, _ in libraries])
    sym_offsets, sym_text = text_block([name for name, _ in symbols])
    copy_offsets, copy_text = text_block([name for name, _, _ in copies])

    def c_string(text):
        return '"' + text.replace("\0", "\\0") + '"'

    def numbers(values):
        return "{" + ", ".join(str(v) for v in values) + "}" if values else "{0}"

    table = [
        "// Made by tools/lazy_stubs/lazy_stubs.py; do not edit.",
        '#include "Platform/Linux/LazyStubs.h"',
        "",
        'extern "C" void *%s_slots[];' % prefix,
        'extern "C" void *const %s_copies[];' % prefix,
        "",
        "namespace {",
        "constexpr char kSonames[] = %s;" % c_string(lib_text),
        "constexpr char kShortNames[] = %s;" % c_string(short_text),
        "constexpr char kImports[] = %s;" % c_string(sym_text),
        "constexpr unsigned kShortNameAt[] = %s;" % numbers(short_offsets),
        "constexpr unsigned kImportAt[] = %s;" % numbers(sym_offsets),
        "constexpr unsigned char kImportLibrary[] = %s;" % numbers([lib for _, lib in symbols]),
        "constexpr char kCopies[] = %s;" % c_string(copy_text),
        "constexpr unsigned kCopyAt[] = %s;" % numbers(copy_offsets),
        "constexpr unsigned char kCopyLibrary[] = %s;" % numbers([lib for _, lib, _ in copies]),
        "constexpr unsigned kCopySize[] = %s;" % numbers([size for _, _, size in copies]),
        "LazyLibrary g_Libraries[] = {%s};" % ", ".join(
            "LazyLibrary(kSonames + %d, RTLD_LAZY)" % offset for offset in lib_offsets) if libraries else
        "LazyLibrary g_Libraries[1] = {LazyLibrary(\"\")};",
        "} // namespace",
        "",
        "LazyStubTable g_LazyStubs_%s = {" % options.name,
        "    %d, %d, kShortNames, kShortNameAt, kImports, kImportAt, kImportLibrary," % (len(libraries), len(symbols)),
        "    g_Libraries, %s_slots, %d, kCopies, kCopyAt, kCopyLibrary, kCopySize, %s_copies};"
        % (prefix, len(copies), prefix),
        "",
        'extern "C" void *%s_resolve(unsigned import) { return LazyStubs_Resolve(g_LazyStubs_%s, import); }'
        % (prefix, options.name),
        "",
    ]
    if len(libraries) > 255:
        sys.exit("lazy_stubs: too many libraries")

    for path, lines in ((options.asm, asm), (options.table, table)):
        text = "\n".join(lines)
        try:
            with open(path) as old:
                if old.read() == text:
                    os.utime(path)
                    continue
        except OSError:
            pass
        with open(path, "w") as out:
            out.write(text)


if __name__ == "__main__":
    main()
