#!/usr/bin/env python3
"""Fails when two modules of the program or the platform include each other, directly or
through others. A module is a header and the source file of the same name; an edge runs
from a module to every project header that its files include."""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
folders = ["fontdemo", "hatchfont", "platform"]
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)

files = [p for f in folders for p in (root / f).rglob("*") if p.suffix in (".h", ".cpp")]
by_header = {}
for p in files:
    if p.suffix == ".h":
        rel = p.relative_to(root).as_posix()
        # A header is reached by its path below an include/ folder, or by its own name.
        key = rel.split("/include/", 1)[1] if "/include/" in rel else p.name
        by_header[key] = p


def module(p):
    return (p.parent.parent.parent if "/include/" in p.as_posix() else p.parent, p.stem)


edges = {}
for p in files:
    m = module(p)
    edges.setdefault(m, set())
    for name in include.findall(p.read_text()):
        target = by_header.get(name) or by_header.get(pathlib.Path(name).name)
        if target is not None and module(target) != m:
            edges[m].add(module(target))


def name(m):
    return f"{m[0].relative_to(root).as_posix()}/{m[1]}"


state = {}
cycles = []


def visit(m, path):
    state[m] = "open"
    for n in sorted(edges.get(m, ())):
        if state.get(n) == "open":
            cycles.append(path[path.index(n):] + [n])
        elif n not in state:
            visit(n, path + [n])
    state[m] = "done"


for m in sorted(edges):
    if m not in state:
        visit(m, [m])

for c in cycles:
    print("include cycle: " + " -> ".join(name(m) for m in c))
print(f"{len(edges)} modules, {sum(len(e) for e in edges.values())} include edges, "
      f"{len(cycles)} cycles")
sys.exit(1 if cycles else 0)
