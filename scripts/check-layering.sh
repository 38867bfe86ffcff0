#!/usr/bin/env bash
# Fails when a dependency points up the layers:
#   platform/       -> platform/
#   RecordingCore/  -> RecordingCore/, platform/
#   recorder/       -> recorder/, RecordingCore/, platform/
#   app/core/       -> app/core/, RecordingCore/, platform/
#   app/<folder>/   -> app/<any folder>/, RecordingCore/, platform/ (never the entry files directly
#                      in app/, never recorder/), and app folders depend on each other without a cycle
#   app/ (entry)    -> app/, RecordingCore/, platform/
#   tools/, tests/, bench/ -> anything
# It reads the `#include "..."` lines of the sources and the brimlark_* targets on the link lines of
# each folder's CMakeLists.txt. Known exceptions, one "<file> -> <include or folder>" a line, are in
# scripts/layering-exceptions.txt; an exception that no longer occurs is an error too, so the list
# only shrinks.
#
# Usage: scripts/check-layering.sh [source root] [exceptions file]
set -euo pipefail
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)
exceptions=${2:-$root/scripts/layering-exceptions.txt}
exec python3 - "$root" "$exceptions" <<'PY'
import os, re, sys

root, exceptions_file = sys.argv[1], sys.argv[2]
SOURCE_FOLDERS = ["platform", "RecordingCore", "recorder", "app"]
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")


def layer(path):
    """The layer a root-relative path belongs to; None for folders that may use anything."""
    parts = path.split("/")
    if parts[0] in ("platform", "RecordingCore", "recorder"):
        return parts[0]
    if parts[0] == "app":
        return "app" if len(parts) == 2 else "app/" + parts[1]
    return None


def allowed(source, target):
    if source is None:
        return True
    if target is None:
        return False  # a library reaching into tools/ or tests/
    if source == "platform":
        return target == "platform"
    if source == "RecordingCore":
        return target in ("RecordingCore", "platform")
    if source == "recorder":
        return target in ("recorder", "RecordingCore", "platform")
    if target in ("RecordingCore", "platform"):
        return True
    if source == "app/core":
        return target == "app/core"
    if source == "app":
        return target.startswith("app")
    return target.startswith("app/")  # an app folder, never the entry


def source_files():
    for top in SOURCE_FOLDERS:
        for folder, _, names in os.walk(os.path.join(root, top)):
            for name in sorted(names):
                if name.endswith(SOURCE_SUFFIXES) or name == "CMakeLists.txt":
                    yield os.path.relpath(os.path.join(folder, name), root)


INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def resolve_include(source, name):
    """The root-relative path an include names: beside the file first, then from the root."""
    beside = os.path.normpath(os.path.join(os.path.dirname(source), name))
    if os.path.exists(os.path.join(root, beside)):
        return beside
    if name.split("/")[0] in SOURCE_FOLDERS + ["tools", "tests", "bench"]:
        return os.path.normpath(name)
    return None  # a library header found on the include path


def target_folders():
    """brimlark_* target name -> the folder whose CMakeLists.txt defines it."""
    definition = re.compile(r"\b(?:brimlark_folder_library|add_library|add_executable)\(\s*([\w-]+)")
    folders = {}
    for path in source_files():
        if path.endswith("CMakeLists.txt"):
            text = open(os.path.join(root, path), encoding="utf-8").read()
            for target in definition.findall(text):
                folders[target] = os.path.dirname(path)
    return folders


def dependencies():
    """(file, what it names, layer of what it names) for every include and link line."""
    folders = target_folders()
    for path in source_files():
        text = open(os.path.join(root, path), encoding="utf-8", errors="replace").read()
        if path.endswith("CMakeLists.txt"):
            text = re.sub(r"#.*", "", text)
            own = os.path.dirname(path)
            for target in sorted(set(re.findall(r"\bbrimlark_[\w]+", text))):
                folder = folders.get(target)
                if folder and folder != own:
                    yield path, folder, layer(folder + "/CMakeLists.txt")
        else:
            for line in text.splitlines():
                match = INCLUDE.match(line)
                if match:
                    target = resolve_include(path, match.group(1))
                    if target:
                        yield path, target, layer(target)


def read_exceptions():
    entries = set()
    if os.path.exists(exceptions_file):
        for line in open(exceptions_file, encoding="utf-8"):
            line = line.split("#", 1)[0].strip()
            if line:
                source, _, target = (part.strip() for part in line.partition("->"))
                entries.add((source, target))
    return entries


def app_cycle(edges):
    """One cycle among the app folders as a list of folders, or None."""
    graph = {}
    for source, target in edges:
        graph.setdefault(source, set()).add(target)
    state = {}

    def visit(node, trail):
        state[node] = "open"
        for following in sorted(graph.get(node, ())):
            if state.get(following) == "open":
                return trail[trail.index(following):] + [following]
            if following not in state:
                found = visit(following, trail + [following])
                if found:
                    return found
        state[node] = "done"
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node, [node])
            if found:
                return found
    return None


known = read_exceptions()
used = set()
problems = []
app_edges = set()
for source, target, target_layer in dependencies():
    source_layer = layer(source)
    if (source, target) in known:
        used.add((source, target))
        continue
    if not allowed(source_layer, target_layer):
        problems.append(f"{source} -> {target}: {source_layer} may not depend on {target_layer or target}")
    elif source_layer and target_layer and source_layer.startswith("app/") and target_layer.startswith("app/") \
            and source_layer != target_layer:
        app_edges.add((source_layer, target_layer))

cycle = app_cycle(app_edges)
if cycle:
    problems.append("app folders depend on each other in a circle: " + " -> ".join(cycle))
for source, target in sorted(known - used):
    problems.append(f"{source} -> {target} no longer occurs: remove it from {os.path.relpath(exceptions_file, root)}")

for problem in problems:
    print(problem)
if problems:
    sys.exit(1)
print(f"layering: every dependency points down ({len(used)} known exception(s))")
PY
