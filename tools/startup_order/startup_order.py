#!/usr/bin/env python3
"""Start-up code locality of a program: which of its own 4 KiB pages a run
touches, and the linker script that packs the functions a start runs together.

On this kind of host the first touch of every distinct page costs several
microseconds, so a start costs the number of pages it touches more than the
instructions it runs.

  startup_order.py count PROGRAM [ARGS...]
      runs the program under valgrind's lackey and prints the distinct pages of
      the program's code and data that it touched
  startup_order.py check PROGRAM [+NAME...] [-NAME...]
      fails unless each +NAME (a symbol) lies in the program's start-up
      sections and each -NAME outside them: the order is in effect
  startup_order.py write SCRIPT [--map LINKMAP] PROGRAM [ARGS...] [::: PROGRAM [ARGS...]]...
      runs each command so and writes the linker script naming the input
      sections of every function they entered and every variable they
      touched, so that the next link places them side by side; with the link
      map of the program (-Wl,-Map), also the sections of constants and text
      literals they read

The link map comes from linking the program once more by hand with
-Wl,-Map,FILE added to its link line (`ninja -t commands qfl_run | tail -n 1`
in a Ninja build folder, CMakeFiles/qfl_run.dir/link.txt in a Makefile one); a run
or two more of write and link settles where shared literals land.

The program must be built with -ffunction-sections for the script to take
effect; a name the script gives that no object has matches nothing, so a stale
script costs locality, never correctness.
"""
import bisect
import os
import re
import subprocess
import sys
import tempfile

# Where valgrind maps a position-independent executable.
VALGRIND_BASE = 0x108000


def sections(program):
    out = subprocess.run(['readelf', '-SW', program], capture_output=True, text=True, check=True).stdout
    found = {}
    for line in out.splitlines():
        m = re.match(r'\s*\[\s*\d+\]\s+(\S+)\s+\S+\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)\s+\S+\s+(\S*)', line)
        if m and 'A' in m.group(4):
            found[m.group(1)] = (int(m.group(2), 16), int(m.group(3), 16))
    return found


def trace(program, args):
    with tempfile.TemporaryDirectory() as tmp:
        log = os.path.join(tmp, 'lackey.log')
        subprocess.run(['valgrind', '--tool=lackey', '--trace-mem=yes', '--log-file=' + log, program] + args,
                       stdout=subprocess.DEVNULL, check=True)
        code, data = set(), set()
        with open(log) as f:
            for line in f:
                if line.startswith('I  '):
                    code.add(int(line[3:line.index(',')], 16) - VALGRIND_BASE)
                elif line[:1] == ' ' and line[1:2] in ('S', 'L', 'M'):
                    data.add(int(line[3:line.index(',')], 16) - VALGRIND_BASE)
        return code, data


def symbols(program, kinds):
    out = subprocess.run(['nm', '-S', '--defined-only', program], capture_output=True, text=True, check=True).stdout
    syms = []
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 4 and parts[2] in kinds:
            syms.append((int(parts[0], 16), int(parts[1], 16), parts[3]))
    syms.sort()
    return syms


def entered_symbols(addresses, syms, index, found):
    starts = [s[0] for s in syms]
    for a in addresses:
        i = bisect.bisect_right(starts, a) - 1
        if i >= 0 and a < syms[i][0] + max(syms[i][1], 1):
            found.setdefault(syms[i][2], (index, syms[i][0]))


def read_only_inputs(linkmap):
    """(address, size, section, file) of the read-only data input sections."""
    lines = open(linkmap).read().split('\n')
    found = []
    for i, line in enumerate(lines):
        m = re.match(r'^ (\.rodata\S*)(?:\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S+))?\s*$', line)
        if not m:
            continue
        if m.group(2) is None:
            m2 = re.match(r'^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S+)\s*$', lines[i + 1] if i + 1 < len(lines) else '')
            if not m2:
                continue
            address, size, path = m2.groups()
        else:
            address, size, path = m.group(2), m.group(3), m.group(4)
        if int(size, 16) > 0:
            found.append((int(address, 16), int(size, 16), m.group(1), path))
    found.sort()
    return found


def input_pattern(section, path):
    """The script's name for one input section: by its own name where the
    compiler made it the function's or the variable's, else by its file."""
    if not re.fullmatch(r'\.rodata(\.(str|cst)[0-9.]*)?', section):
        return f'*({section})'
    member = re.search(r'\(([^()]+)\)$', path)
    if member:
        return f'*:{member.group(1)}({section})'
    return f'*{os.path.basename(path)}({section})'


def plain(name):
    return re.fullmatch(r'[A-Za-z0-9_.$]+', name) is not None


# Where the variables a start touches go: an output section of their own just
# before the section that would hold them, in the input sections that
# -fdata-sections gives them.
DATA_PLACES = (
    ('.rodata', ('.rodata.{}',)),
    ('.data', ('.data.{}', '.data.rel.{}', '.data.rel.local.{}')),
    ('.bss', ('.bss.{}',)),
)


def check(program, names):
    secs = sections(program)
    places = [secs[n] for n in secs if n.endswith('.qfstart')]
    if not places:
        print(f'{program} has no start-up sections')
        return 1
    where = {n: a for a, _, n in symbols(program, 'tTwWrRdDbBvV')}
    failures = 0
    for word in names:
        name = word[1:]
        if name not in where:
            print(f'{name}: no such symbol')
            failures += 1
            continue
        inside = any(start <= where[name] < start + size for start, size in places)
        if inside != (word[0] == '+'):
            print(f'{name}: {"outside" if word[0] == "+" else "inside"} the start-up sections')
            failures += 1
    return 1 if failures else 0


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == 'check':
        sys.exit(check(sys.argv[2], sys.argv[3:]))
    if len(sys.argv) < 3 or sys.argv[1] not in ('count', 'write'):
        sys.exit(__doc__)
    script = None
    rest = sys.argv[2:]
    linkmap = None
    if sys.argv[1] == 'write':
        script, rest = rest[0], rest[1:]
        if rest[:1] == ['--map']:
            linkmap, rest = rest[1], rest[2:]
    commands = [[]]
    for word in rest:
        if word == ':::':
            commands.append([])
        else:
            commands[-1].append(word)
    if script is None:
        commands = [rest]
    entered = {}
    used = {}
    sizes = {}
    literals = {}
    for index, command in enumerate(commands):
        program, args = command[0], command[1:]
        secs = sections(program)
        end = max(a + s for a, s in secs.values())
        code, data = trace(program, args)
        code = {a for a in code if 0 <= a < end}
        print(' '.join(command))
        print(f'  code pages {len({a >> 12 for a in code})}')
        pages = {a >> 12 for a in data}
        for place in ('.rodata', '.data.rel.ro', '.got', '.got.plt', '.data', '.bss'):
            touched = set()
            for name in (place, place + '.qfstart'):
                if name in secs:
                    start, size = secs[name]
                    touched |= {p for p in pages if start >> 12 <= p <= (start + max(size, 1) - 1) >> 12}
            if touched:
                print(f'  data pages {place} {len(touched)}')
        entered_symbols(code, symbols(program, 'tTwW'), index, entered)
        if linkmap is not None:
            inputs = read_only_inputs(linkmap)
            # A literal shared by several files is kept once, in one of them;
            # placing some files' literals elsewhere moves which copy a start
            # reads, so the literals the script placed before stay placed.
            if index == 0 and os.path.exists(script):
                present = {input_pattern(i[2], i[3]) for i in inputs}
                text = open(script).read()
                block = re.search(r'\.rodata\.qfstart :\s*\{([^}]*)\}', text)
                for pattern in (block.group(1).split() if block else []):
                    if pattern in present:
                        literals.setdefault(pattern, (len(commands), 0))
            starts = [i[0] for i in inputs]
            for a in data:
                i = bisect.bisect_right(starts, a) - 1
                if i >= 0 and a < inputs[i][0] + inputs[i][1]:
                    literals.setdefault(input_pattern(inputs[i][2], inputs[i][3]), (index, inputs[i][0]))
        data_syms = symbols(program, 'rRdDbBvV')
        sizes.update({n: z for _, z, n in data_syms})
        for place, _ in DATA_PLACES:
            if place in secs:
                start, size = secs[place]
                inside = [a for a in data if start <= a < start + size]
                if place + '.qfstart' in secs:
                    start, size = secs[place + '.qfstart']
                    inside += [a for a in data if start <= a < start + size]
                entered_symbols(inside, data_syms, index, used.setdefault(place, {}))
    if script is None:
        return
    # The first run's functions first, then what each next run adds, each
    # group in address order (which keeps a source file's functions together).
    # main and the static constructors are in .text.startup already; cold
    # parts are split out by the compiler and stay where it put them.
    names = sorted((n for n in entered if not n.startswith('_GLOBAL__sub_I') and n != 'main'
                    and not n.endswith('.cold') and plain(n)),
                   key=lambda n: entered[n])
    with open(script, 'w') as f:
        f.write('/* The functions a start runs, placed together before the rest of the code.\n'
                '   Written by tools/startup_order/startup_order.py from these runs:\n')
        for command in commands:
            f.write('     ' + ' '.join(os.path.basename(w) if w.startswith('/') else w for w in command) + '\n')
        f.write('*/\n')
        f.write('SECTIONS\n{\n  .text.qfstart :\n  {\n    *(.text.startup .text.startup.*)\n')
        for n in names:
            f.write(f'    *(.text.{n})\n')
        f.write('  }\n}\nINSERT BEFORE .text;\n')
        variables = 0
        for place, forms in DATA_PLACES:
            found = used.get(place, {})
            # Small variables first: a large one is often touched at its start only.
            chosen = sorted((n for n in found if plain(n)), key=lambda n: (found[n][0], sizes.get(n, 0) >= 4096, found[n][1]))
            patterns = ['*(' + ' '.join(form.format(n) for form in forms) + ')' for n in chosen]
            if place == '.rodata':
                patterns = sorted(set(patterns) | set(literals), key=lambda p: literals.get(p, (0, 0)))
            if not patterns:
                continue
            variables += len(patterns)
            f.write(f'\nSECTIONS\n{{\n  {place}.qfstart :\n  {{\n')
            for pattern in patterns:
                f.write(f'    {pattern}\n')
            # After the read-only data, which keeps it out of the code's segment.
            f.write(f'  }}\n}}\nINSERT {"AFTER" if place == ".rodata" else "BEFORE"} {place};\n')
    print(f'{len(names)} functions and {variables} variables and constants written to {script}')


if __name__ == '__main__':
    main()
