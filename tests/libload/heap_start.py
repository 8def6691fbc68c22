#!/usr/bin/env python3
"""The heap of a program as it starts: from a huge-page boundary just above
its start it is offered for huge pages, before the program allocates what it
keeps. The program (qfl_run) is held at the start of main: it reads its
source from a pipe that this script fills only after looking at its mappings.

    heap_start.py QFL_RUN
Exit 0 when the layout holds, 1 when not, 77 when the kernel offers no huge
pages on request.
"""
import os
import subprocess
import sys
import tempfile

HUGE = 2 << 20


def heap_mappings(pid):
    """(start, end, flags) of each [heap] mapping, lowest first."""
    found, current = [], None
    with open(f"/proc/{pid}/smaps") as smaps:
        for line in smaps:
            fields = line.split()
            if fields and "-" in fields[0] and not fields[0].endswith(":"):
                current = None
                if fields[-1] == "[heap]":
                    start, end = (int(x, 16) for x in fields[0].split("-"))
                    current = [start, end, ""]
                    found.append(current)
            elif current is not None and line.startswith("VmFlags:"):
                current[2] = line[len("VmFlags:"):]
    return sorted(found)


def main():
    if not os.path.exists("/sys/kernel/mm/transparent_hugepage/enabled"):
        print("this kernel has no huge pages on request")
        return 77
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "program.qfl")
        os.mkfifo(source)
        child = subprocess.Popen([sys.argv[1], "vm", source], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        try:
            # Opening the pipe returns once the program has opened it, after
            # its start-up code ran and before main goes on.
            with open(source, "w") as pipe:
                heap = heap_mappings(child.pid)
                pipe.write('show_debug_message("0");\n')
            output, _ = child.communicate(timeout=60)
        finally:
            if child.poll() is None:
                child.kill()
    text = output.decode(errors="replace")
    if child.returncode != 0 or not text.rstrip().endswith("0"):
        print(f"the program failed ({child.returncode}):\n{text}")
        return 1
    print("heap mappings:", [(hex(s), hex(e), f.split()) for s, e, f in heap])
    offered = [m for m in heap if " hg" in " " + m[2]]
    if not heap or not offered:
        print("no part of the heap is offered for huge pages")
        return 1
    first = offered[0][0]
    if first % HUGE != 0:
        print(f"the offered part starts at {first:#x}, not on a huge-page boundary")
        return 1
    if first - heap[0][0] > HUGE + 16384:
        print(f"the offered part starts {first - heap[0][0]} bytes above the heap's start")
        return 1
    if any(m[0] < first and " hg" in " " + m[2] for m in heap):
        print("a part below the boundary is offered too")
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
