#!/usr/bin/env python3
"""Checks that the source folders only look down.

The layers, lowest first: platform < data < core < the features (ads, playback, browse,
account) < app. A file may include headers of its own layer and of the layers below it; a
feature may not include another feature's headers. The same holds for the CMake targets: a
target declared in a layer may link only targets of its own layer (its own feature, for a
feature) and of the layers below.

Usage: check_layers.py [ROOT]   (ROOT defaults to the source tree holding this script)

Prints each offending line as `file:line: what -> layer (why)` and exits with 1 when there is
any, 0 otherwise. Folders outside the layers (tests, bench, fuzz, service, scripts, resources)
are not checked and are never the target of an include.
"""
import os
import re
import sys

# Folder -> rank. Folders with the same rank are siblings: each sees only itself at that rank.
LAYERS = {
    "platform": 0,
    "data": 1,
    "core": 2,
    "ads": 3,
    "playback": 3,
    "browse": 3,
    "account": 3,
    "app": 4,
}
SOURCE_SUFFIXES = (".h", ".hpp", ".hh", ".c", ".cc", ".cpp", ".cxx", ".inc")
HEADER_SUFFIXES = (".h", ".hpp", ".hh", ".inc")

INCLUDE_RE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
CMAKE_COMMAND_RE = re.compile(r"([A-Za-z_][A-Za-z0-9_]*)\s*\(")
LINK_KEYWORDS = {"PUBLIC", "PRIVATE", "INTERFACE", "LINK_PUBLIC", "LINK_PRIVATE", "LINK_INTERFACE_LIBRARIES"}


def layer_of(rel_path):
    top = rel_path.split("/", 1)[0]
    return top if top in LAYERS else None


def allowed(source_layer, target_layer):
    """Whether a file or target in source_layer may use one in target_layer."""
    if source_layer == target_layer:
        return True
    return LAYERS[target_layer] < LAYERS[source_layer]


def reason(source_layer, target_layer):
    if LAYERS[target_layer] == LAYERS[source_layer]:
        return f"{source_layer} may not use another feature"
    return f"{source_layer} may not use a higher layer"


def walk_layered(root, suffixes):
    for top in sorted(LAYERS):
        base = os.path.join(root, top)
        for folder, dirs, files in os.walk(base):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(suffixes):
                    path = os.path.join(folder, name)
                    yield os.path.relpath(path, root).replace(os.sep, "/")


class HeaderIndex:
    """Every header of the layered folders, found by the tail of its path."""

    def __init__(self, root):
        self.by_name = {}
        for rel in walk_layered(root, HEADER_SUFFIXES):
            self.by_name.setdefault(rel.rsplit("/", 1)[-1], []).append(rel)

    def resolve(self, including, spelled):
        """The header an include names, or None when it is not one of the layered folders'."""
        here = os.path.dirname(including)
        beside = os.path.normpath(os.path.join(here, spelled)).replace(os.sep, "/")
        candidates = self.by_name.get(spelled.rsplit("/", 1)[-1], [])
        if beside in candidates:
            return beside
        tail = "/" + spelled.lstrip("./")
        matches = [c for c in candidates if ("/" + c).endswith(tail)]
        if not matches:
            return None
        # When names repeat, the including file's own folder is the one its include path sees first.
        mine = layer_of(including)
        for match in matches:
            if layer_of(match) == mine:
                return match
        return matches[0]


def check_includes(root):
    index = HeaderIndex(root)
    problems = []
    for rel in walk_layered(root, SOURCE_SUFFIXES):
        source_layer = layer_of(rel)
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE_RE.match(line)
                if not m:
                    continue
                target = index.resolve(rel, m.group(1))
                if target is None:
                    continue
                target_layer = layer_of(target)
                if not allowed(source_layer, target_layer):
                    problems.append(f'{rel}:{number}: #include "{m.group(1)}" -> {target_layer} '
                                    f"({reason(source_layer, target_layer)})")
    return problems


def cmake_commands(text):
    """(name, arguments, line) of each command call, comments dropped, arguments split on space."""
    out = []
    i = 0
    n = len(text)
    line = 1
    while i < n:
        c = text[i]
        if c == "#":
            while i < n and text[i] != "\n":
                i += 1
            continue
        if c == "\n":
            line += 1
            i += 1
            continue
        m = CMAKE_COMMAND_RE.match(text, i) if (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")) else None
        if not m:
            i += 1
            continue
        name = m.group(1).lower()
        start_line = line
        j = m.end()
        depth = 1
        args = []
        word = []
        quoted = False
        while j < n and depth:
            ch = text[j]
            if ch == "\n":
                line += 1
            if quoted:
                if ch == '"':
                    quoted = False
                else:
                    word.append(ch)
            elif ch == '"':
                quoted = True
            elif ch == "#":
                while j < n and text[j] != "\n":
                    j += 1
                continue
            elif ch == "(":
                depth += 1
                word.append(ch)
            elif ch == ")":
                depth -= 1
                if depth:
                    word.append(ch)
            elif ch.isspace():
                if word:
                    args.append("".join(word))
                    word = []
            else:
                word.append(ch)
            j += 1
        if word:
            args.append("".join(word))
        out.append((name, args, start_line))
        i = j
    return out


def cmake_files(root):
    for rel in walk_layered(root, (".txt", ".cmake")):
        name = rel.rsplit("/", 1)[-1]
        if name == "CMakeLists.txt" or name.endswith(".cmake"):
            yield rel


def check_links(root):
    """Link arrows of the targets the layered folders declare. Helper functions of the top
    CMakeLists.txt whose bodies link literal targets to their first argument count as links
    where they are called."""
    helpers = {}
    top = os.path.join(root, "CMakeLists.txt")
    if os.path.exists(top):
        with open(top, encoding="utf-8", errors="replace") as f:
            current = None
            for name, args, _ in cmake_commands(f.read()):
                if name == "function" and len(args) >= 2:
                    current = (args[0].lower(), "${" + args[1] + "}")
                    helpers[current[0]] = []
                elif name == "endfunction":
                    current = None
                elif current and name == "target_link_libraries" and args and args[0] == current[1]:
                    helpers[current[0]].extend(a for a in args[1:] if "${" not in a)

    owner = {}
    calls = []
    for rel in cmake_files(root):
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            commands = cmake_commands(f.read())
        for name, args, line in commands:
            if name in ("add_library", "add_executable") and args:
                owner[args[0]] = layer_of(rel)
            elif name == "target_link_libraries" and args:
                calls.append((rel, line, args[0], args[1:]))
            elif name in helpers and args:
                calls.append((rel, line, args[0], helpers[name]))

    problems = []
    for rel, line, target, libs in calls:
        source_layer = owner.get(target, layer_of(rel))
        for lib in libs:
            if lib in LINK_KEYWORDS or lib not in owner:
                continue
            target_layer = owner[lib]
            if not allowed(source_layer, target_layer):
                problems.append(f"{rel}:{line}: {target} links {lib} -> {target_layer} "
                                f"({reason(source_layer, target_layer)})")
    return problems


def check(root):
    return check_includes(root) + check_links(root)


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    problems = check(root)
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} layering problem(s): "
              "platform < data < core < ads, playback, browse, account < app", file=sys.stderr)
        return 1
    print("layers: every include and link points down")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
