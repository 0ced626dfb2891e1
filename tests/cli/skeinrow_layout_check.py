#!/usr/bin/env python3
"""The skeinrow command's layout: its stage folders and how they include each other.

Reads every #include "tools/skeinrow/..." of tools/skeinrow/** and fails on
- a circle between folders (a folder that includes, through others, itself),
- a source file over the line limit (unless listed in LONG_FILES, which it must then be),
- an include of the command's own headers in any form but "tools/skeinrow/<folder>/<file>.h",
- more than MOST_TOP_FILES source files at the top, or fewer than LEAST_FOLDERS folders.
Prints the folders in an order in which each includes only folders before it.

  skeinrow_layout_check.py SOURCE_ROOT             checks the tree
  skeinrow_layout_check.py SOURCE_ROOT --planted   checks a copy with a circle planted
                                                   in it, and fails unless that is caught
"""

import os
import re
import shutil
import sys
import tempfile

LONGEST_FILE = 700
MOST_TOP_FILES = 6
LEAST_FOLDERS = 5
# Files still over the limit, each split by work of its own; a listed file that is
# no longer over the limit is an error, so that the list only shrinks.
LONG_FILES = {
}
# main.cpp runs every stage; the other files at the top are the base every folder may
# include.
MAIN = "main"
BASE = "(top)"

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of(relative):
    if "/" in relative:
        return relative.split("/", 1)[0]
    return MAIN if relative == "main.cpp" else BASE


def read_tree(command):
    """Source files (relative path -> lines) of the command's folder."""
    files = {}
    for top, _, names in os.walk(command):
        for name in names:
            if name.endswith((".h", ".cpp")):
                path = os.path.join(top, name)
                relative = os.path.relpath(path, command).replace(os.sep, "/")
                with open(path, encoding="utf-8") as f:
                    files[relative] = f.read().splitlines()
    return files


def find_circle(edges):
    """A list of folders that ends where it starts, or None."""
    state = {}
    stack = []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for nxt in sorted(edges.get(node, ())):
            if state.get(nxt) == "open":
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        stack.pop()
        state[node] = "done"
        return None

    for node in sorted(edges):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def order_of(nodes, edges):
    """Folders, each after every folder it includes (ties by name)."""
    placed = []
    left = set(nodes)
    while left:
        ready = sorted(n for n in left if not (edges.get(n, set()) & left))
        if not ready:
            return None
        placed.append(ready[0])
        left.remove(ready[0])
    return placed


def check(root):
    command = os.path.join(root, "tools", "skeinrow")
    files = read_tree(command)
    faults = []
    edges = {}
    nodes = {folder_of(r) for r in files}
    for relative, lines in sorted(files.items()):
        source = folder_of(relative)
        for number, line in enumerate(lines, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(1)
            where = "%s:%d" % (relative, number)
            if not target.startswith("tools/skeinrow/"):
                if "/" not in target:
                    faults.append("%s: include %s by its full path" % (where, target))
                continue
            included = target[len("tools/skeinrow/"):]
            if included not in files:
                faults.append("%s: %s is no file of the command" % (where, target))
                continue
            folder = folder_of(included)
            if folder == MAIN:
                faults.append("%s: includes main.cpp" % where)
            elif folder != source:
                edges.setdefault(source, set()).add(folder)
    for relative, lines in sorted(files.items()):
        if len(lines) > LONGEST_FILE and relative not in LONG_FILES:
            faults.append("%s: %d lines, more than %d" % (relative, len(lines), LONGEST_FILE))
    for relative, why in sorted(LONG_FILES.items()):
        if relative not in files or len(files[relative]) <= LONGEST_FILE:
            faults.append("%s: listed as long (%s) but isn't; take it off the list" % (relative, why))
        else:
            print("note: %s has %d lines, to be split: %s" % (relative, len(files[relative]), why))
    top_files = sorted(r for r in files if "/" not in r)
    if len(top_files) > MOST_TOP_FILES:
        faults.append("%d source files at the top, more than %d: %s" %
                      (len(top_files), MOST_TOP_FILES, ", ".join(top_files)))
    folders = sorted(n for n in nodes if n not in (MAIN, BASE))
    if len(folders) < LEAST_FOLDERS:
        faults.append("%d stage folders, fewer than %d" % (len(folders), LEAST_FOLDERS))
    circle = find_circle(edges)
    if circle:
        faults.append("folders include each other in a circle: " + " -> ".join(circle))
    else:
        order = order_of(nodes, edges)
        print("folder order (each includes only folders before it):")
        for node in order:
            print("  %-8s includes %s" % (node, ", ".join(sorted(edges.get(node, ()))) or "-"))
    for fault in faults:
        print("error: " + fault)
    return not faults


def planted(root):
    """Copies the command, makes its lowest folder include its highest, and checks."""
    with tempfile.TemporaryDirectory() as scratch:
        copy = os.path.join(scratch, "tools", "skeinrow")
        shutil.copytree(os.path.join(root, "tools", "skeinrow"), copy)
        with open(os.path.join(copy, "drawing", "drawing.h"), "a", encoding="utf-8") as f:
            f.write('#include "tools/skeinrow/cli/options.h"\n')
        print("-- with drawing/drawing.h including cli/options.h:")
        caught = not check(scratch)
    print("the planted circle was %s" % ("caught" if caught else "NOT caught"))
    return caught


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    ok = planted(argv[1]) if "--planted" in argv[2:] else check(argv[1])
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
