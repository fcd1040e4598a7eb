#!/usr/bin/env python3
"""Checks that the program's folders depend on each other in one downward order.

Each folder of the program is one library; its direct dependencies are declared in CMakeLists.txt and
handed to this script as FOLDER=DEP,DEP,... arguments. The script fails when the declared dependencies
form a circle, or when a source file includes a header of a folder that is neither its own nor one that
its folder depends on, directly or through others (an include that points up or sideways).

usage: check_layering.py SOURCE_DIR FOLDER=DEPS...
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def parse_layers(arguments):
    layers = {}
    for argument in arguments:
        folder, _, deps = argument.partition("=")
        layers[folder] = [dep for dep in deps.split(",") if dep]
    return layers


def find_circle(layers):
    """A list of folders that depend on each other in a circle, or None."""
    state = {}
    path = []

    def visit(folder):
        state[folder] = "open"
        path.append(folder)
        for dep in layers.get(folder, []):
            if state.get(dep) == "open":
                return path[path.index(dep):] + [dep]
            if dep not in state:
                circle = visit(dep)
                if circle:
                    return circle
        path.pop()
        state[folder] = "done"
        return None

    for folder in layers:
        if folder not in state:
            circle = visit(folder)
            if circle:
                return circle
    return None


def reachable(layers, folder):
    seen = set()
    stack = list(layers.get(folder, []))
    while stack:
        dep = stack.pop()
        if dep not in seen:
            seen.add(dep)
            stack.extend(layers.get(dep, []))
    return seen


def folder_of_include(include, layers):
    """The program folder a quoted include names (the longest folder that prefixes it), or None."""
    best = None
    for folder in layers:
        if include.startswith(folder + "/") and (best is None or len(folder) > len(best)):
            best = folder
    return best


def check(source_dir, layers):
    problems = []
    unknown = [dep for deps in layers.values() for dep in deps if dep not in layers]
    for dep in sorted(set(unknown)):
        problems.append(f"declared dependency {dep} is not a folder of the program")
    circle = find_circle(layers)
    if circle:
        problems.append("folders depend on each other in a circle: " + " -> ".join(circle))
    for folder in sorted(layers):
        allowed = reachable(layers, folder) | {folder}
        directory = os.path.join(source_dir, folder)
        for name in sorted(os.listdir(directory)):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(directory, name)
            with open(path, encoding="utf-8", errors="replace") as source:
                text = source.read()
            for include in INCLUDE.findall(text):
                target = folder_of_include(include, layers)
                if target is None:
                    problems.append(f"{folder}/{name}: includes {include}, which is in no folder of the program")
                elif target not in allowed:
                    problems.append(f"{folder}/{name}: includes {include}, but {folder} does not depend on {target}")
    return problems


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    problems = check(argv[1], parse_layers(argv[2:]))
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} layering problem(s)")
        return 1
    print("every include points to the own folder or down")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
