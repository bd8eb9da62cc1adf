#!/usr/bin/env python3
"""Holds the product's includes and links to the layer table of docs/design.md.

usage: check_layers.py SOURCE_ROOT

Reads the table under "## Layers and folders" in SOURCE_ROOT/docs/design.md (how it is read is
written above the table), then every #include "..." and .ui <header> in the layers' files and every
target_link_libraries in their CMakeLists.txt. Prints each use the table does not allow and exits
with 1; exits with 0 and a summary when there is none, with 2 when the table cannot be read or
there was nothing to check.
"""
import os
import re
import sys

QT_MODULES = {"Core": "qt core", "Gui": "qt gui", "Widgets": "qt widgets", "Sql": "qt sql",
              "Test": "qt test"}
SOURCE_SUFFIXES = (".h", ".cpp", ".ui")
LIBRARY_KEYWORDS = {"STATIC", "SHARED", "MODULE", "INTERFACE", "OBJECT", "ALIAS", "IMPORTED",
                    "GLOBAL", "EXCLUDE_FROM_ALL", "WIN32", "MACOSX_BUNDLE"}
LINK_KEYWORDS = {"PUBLIC", "PRIVATE", "INTERFACE", "LINK_PUBLIC", "LINK_PRIVATE",
                 "LINK_INTERFACE_LIBRARIES"}


class TableError(Exception):
    pass


class Layer:
    def __init__(self, index, paths, cell):
        self.index = index
        self.paths = paths  # as the table writes them, without a trailing slash
        self.cell = cell
        self.uses = set()  # names of layers and Qt modules, direct ones first, then the closure

    @property
    def name(self):
        return self.paths[0]


def Ticked(text):
    return [t.strip() for t in re.findall(r"`([^`]+)`", text)]


def PathKey(text):
    return text.strip().rstrip("/")


def ReadTable(design_file):
    try:
        with open(design_file, encoding="utf-8") as f:
            lines = f.read().splitlines()
    except OSError as error:
        raise TableError(f"cannot read {design_file}: {error.strerror}")
    try:
        start = next(i for i, line in enumerate(lines) if line.strip() == "## Layers and folders")
    except StopIteration:
        raise TableError(f"{design_file} has no section \"## Layers and folders\"")
    rows = []
    for line in lines[start + 1:]:
        if line.startswith("## "):
            break
        if line.startswith("|"):
            rows.append([cell.strip() for cell in line.strip().strip("|").split("|")])
        elif rows:
            break  # the first table of the section ends
    if len(rows) < 3:
        raise TableError(f"{design_file}: no layer table under \"## Layers and folders\"")
    header = [cell.lower() for cell in rows[0]]
    if "may use" not in header:
        raise TableError(f"{design_file}: the layer table has no \"may use\" column")
    use_column = header.index("may use")
    layers, outside = [], []  # outside: paths the table names that are no layer (tests, docs)
    for row in rows[2:]:
        paths = [PathKey(p) for p in Ticked(row[0])]
        cell = row[use_column] if use_column < len(row) else ""
        if not paths:
            raise TableError(f"{design_file}: a row of the layer table names no folder: {row[0]!r}")
        if cell:
            layers.append(Layer(len(layers), paths, cell))
        else:
            outside.extend(paths)
    ResolveUses(layers, design_file)
    return layers, outside


def ResolveUses(layers, design_file):
    by_path = {p: layer for layer in layers for p in layer.paths}
    direct = {}
    for layer in layers:
        lowered = layer.cell.lower()
        uses = set()
        before, but, after = lowered.partition("everything but")
        if but:
            excluded = {PathKey(t) for t in Ticked(after)}
            uses |= {other.name for other in layers
                     if other is not layer and not excluded & set(other.paths)}
            tokens = Ticked(before)
        else:
            tokens = Ticked(layer.cell)
        if "all of the above" in lowered:
            uses |= {other.name for other in layers[:layer.index]}
        for token in tokens:
            if token.lower() in QT_MODULES.values():
                uses.add(token.lower())
            elif PathKey(token) in by_path:
                uses.add(by_path[PathKey(token)].name)
            # Anything else backticked (a class, a file of the layer) allows nothing.
        direct[layer.name] = uses
    for layer in layers:
        seen, pending = set(), list(direct[layer.name])
        while pending:
            use = pending.pop()
            if use in seen:
                continue
            seen.add(use)
            pending.extend(direct.get(use, ()))
        layer.uses = seen


def LayerOf(path, layers):
    best, length = None, -1
    for layer in layers:
        for p in layer.paths:
            if (path == p or path.startswith(p + "/")) and len(p) > length:
                best, length = layer, len(p)
    return best


def Allowed(user, used):
    return used is user or used.name in user.uses


def Files(root, layers):
    """Every file of every layer, each once, with the layer it belongs to."""
    found = {}
    for layer in layers:
        for p in layer.paths:
            full = os.path.join(root, p)
            if os.path.isfile(full):
                found[p] = None
            for folder, dirs, names in os.walk(full):
                dirs.sort()
                for name in sorted(names):
                    if name.endswith(SOURCE_SUFFIXES) or name == "CMakeLists.txt":
                        found[os.path.relpath(os.path.join(folder, name), root)] = None
    return sorted((path, LayerOf(path, layers)) for path in found)


INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
UI_HEADER = re.compile(r"<header>([^<]+)</header>")


def Includes(root, path):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            pattern = UI_HEADER if path.endswith(".ui") else INCLUDE
            for match in pattern.finditer(line):
                yield number, match.group(1)


def ResolveInclude(root, path, included, layers, outside):
    """The included file's path from the root, or None for a file the build makes in the folder."""
    key = os.path.normpath(included)
    if os.path.exists(os.path.join(root, key)) or any(
            key == p or key.startswith(p + "/") for p in [q for l in layers for q in l.paths] + outside):
        return key
    beside = os.path.normpath(os.path.join(os.path.dirname(path), included))
    if os.path.exists(os.path.join(root, beside)):
        return beside
    if "/" not in included:
        return None  # generated beside the unit (ui_Form.h), so of its layer
    return key


def CMakeCommands(text):
    text = re.sub(r"#[^\n]*", "", text)
    for match in re.finditer(r"\b(add_library|add_executable|target_link_libraries)\s*\(([^)]*)\)",
                             text):
        yield text.count("\n", 0, match.start()) + 1, match.group(1), match.group(2).split()


def ReadTargets(root, files, layers):
    """Our libraries and programs by name, each with the layer of its folder, or of its sources
    when they all lie in one other layer (the package record's target)."""
    targets = {}
    for path, layer in files:
        if os.path.basename(path) != "CMakeLists.txt":
            continue
        folder = os.path.dirname(path)
        with open(os.path.join(root, path), encoding="utf-8") as f:
            for _, command, args in CMakeCommands(f.read()):
                if command == "target_link_libraries" or not args:
                    continue
                homes = {LayerOf(os.path.normpath(os.path.join(folder, a)), layers)
                         for a in args[1:] if a not in LIBRARY_KEYWORDS and not a.startswith("$")}
                targets[args[0]] = homes.pop() if len(homes) == 1 and None not in homes else layer
    return targets


def Check(root):
    layers, outside = ReadTable(os.path.join(root, "docs", "design.md"))
    files = Files(root, layers)
    targets = ReadTargets(root, files, layers)
    problems, includes, links = [], 0, 0
    for path, layer in files:
        if os.path.basename(path) == "CMakeLists.txt":
            with open(os.path.join(root, path), encoding="utf-8") as f:
                text = f.read()
            for number, command, args in CMakeCommands(text):
                if command != "target_link_libraries" or args[0] not in targets:
                    continue
                user = targets[args[0]]
                for item in args[1:]:
                    if item in LINK_KEYWORDS:
                        continue
                    links += 1
                    qt = re.fullmatch(r"Qt6::(\w+)", item)
                    if qt:
                        module = QT_MODULES.get(qt.group(1), "qt " + qt.group(1).lower())
                        if module not in user.uses:
                            problems.append(f"{path}:{number}: {args[0]} links {item}, which "
                                            f"{user.name} may not use")
                    elif item in targets and not Allowed(user, targets[item]):
                        problems.append(f"{path}:{number}: {args[0]} links {item} of "
                                        f"{targets[item].name}, which {user.name} may not use")
            continue
        for number, included in Includes(root, path):
            includes += 1
            target = ResolveInclude(root, path, included, layers, outside)
            if target is None:
                continue
            used = LayerOf(target, layers)
            if used is None:
                problems.append(f"{path}:{number}: includes \"{included}\", which is in no layer")
            elif not Allowed(layer, used):
                problems.append(f"{path}:{number}: includes \"{included}\" of {used.name}, which "
                                f"{layer.name} may not use")
    return problems, includes, links, len(files)


def main(argv):
    if len(argv) != 2:
        print("usage: check_layers.py SOURCE_ROOT", file=sys.stderr)
        return 2
    try:
        problems, includes, links, files = Check(argv[1])
    except TableError as error:
        print(f"check_layers: {error}", file=sys.stderr)
        return 2
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} uses the layer table does not allow", file=sys.stderr)
        return 1
    if includes == 0 and links == 0:
        print(f"check_layers: no include or link found in {files} files: nothing was checked",
              file=sys.stderr)
        return 2
    print(f"{includes} includes and {links} links in {files} files, all as the layer table allows")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
