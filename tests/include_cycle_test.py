"""No include cycle among the modules of the folders given: a module is a
header and its source file (a.h, a.cpp), and module A needs module B when
a.h or a.cpp includes b.h. Two modules that need each other, directly or
through others, are one idea split in two files, or a layer running back up.

Usage: include_cycle_test.py FOLDER... (exit status 1 with the cycles listed)."""

import os
import re
import sys

INCLUDE = re.compile(r'\s*#\s*include\s+"([^"]+)"')


def modules(folders):
    """Module (path without extension) -> the quoted includes of its files."""
    found = {}
    for folder in folders:
        for directory, _, files in os.walk(folder):
            for name in files:
                if name.endswith((".h", ".cpp")):
                    module = os.path.join(directory, os.path.splitext(name)[0])
                    with open(os.path.join(directory, name), errors="replace") as text:
                        found.setdefault(module, set()).update(
                            m.group(1) for m in map(INCLUDE.match, text) if m)
    return found


def needs(found):
    """Module -> the modules whose header it includes (by the path as written,
    from the module's folder or any folder above the header)."""
    headers = {module + ".h": module for module in found if os.path.exists(module + ".h")}
    graph = {}
    for module, includes in found.items():
        graph[module] = set()
        for include in includes:
            suffix = os.sep + os.path.normpath(include)
            for header, target in headers.items():
                if target != module and header.endswith(suffix):
                    graph[module].add(target)
    return graph


def cycles(graph):
    """The strongly connected components of more than one module (Tarjan)."""
    index, low, stack, on, found = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on.add(v)
        for w in sorted(graph[v]):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    sys.setrecursionlimit(100000)
    for v in sorted(graph):
        if v not in index:
            visit(v)
    return found


def main(folders):
    found = cycles(needs(modules(folders)))
    for component in found:
        print("include cycle: " + " <-> ".join(component))
    return 1 if found else 0


if __name__ == "__main__":
    if len(sys.argv) < 2:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(sys.argv[1:]))
