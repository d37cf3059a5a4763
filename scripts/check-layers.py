#!/usr/bin/env python3
"""Fails when a file includes a header its part may not include.

The parts and what each may include are in scripts/layers.txt (its head says how it is written).
Each tracked or new C/C++ file outside tests/ and testsupport/ folders is checked: every include
that names a file of the tree must name its own part, a part its part uses, and, for a part that
exposes only its include/ folder or its contracts, one of those headers. Parts may not include
each other in a cycle, except through contract headers (a module's include/ folder, the versioned
service headers).

An include names a file of the tree as the compiler finds it: "..." first beside the including
file (so "../x.h" climbs from there), then from the root; <...> from the root only.

Usage: check-layers.py [repository root [rules file]]
"""

import configparser
import fnmatch
import pathlib
import posixpath
import re
import subprocess
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)', re.MULTILINE)
VERSIONED = re.compile(r"(Service|Svc|Listener|Callback)V[0-9]+\.h$")
SOURCES = (".h", ".hpp", ".cpp", ".c")


class Part:
    def __init__(self, name, paths, uses, exposes, checked):
        self.name = name
        self.paths = paths
        self.uses = uses  # {part name or "kind:*": takes every header}
        self.exposes = exposes  # "" every header, "contracts" or "include"
        self.checked = checked


def is_test_code(path):
    return any(part in ("tests", "testsupport") for part in pathlib.PurePosixPath(path).parts)


def tracked_files(root):
    listed = subprocess.run(
        ["git", "-C", str(root), "ls-files", "--cached", "--others", "--exclude-standard"],
        check=True, capture_output=True, text=True).stdout.split("\n")
    return [p for p in listed if p]


def included_files(path, text, existing):
    """(tree file, as written) for each include of the text that names a file of the tree."""
    folder = posixpath.dirname(path)
    for quoted, angled in INCLUDE.findall(text):
        written = quoted or angled
        candidates = [posixpath.join(folder, written), written] if quoted else [written]
        for candidate in candidates:
            header = posixpath.normpath(candidate)
            if header in existing:
                yield header, written
                break


def parse_uses(text):
    uses = {}
    for word in text.split():
        if word.endswith("(all)"):
            uses[word[:-len("(all)")]] = True
        else:
            uses.setdefault(word, False)
    return uses


def exposes_of(values):
    exposes = values.get("exposes", "")
    if exposes not in ("", "contracts", "include"):
        raise SystemExit(f"unknown exposes value: {exposes}")
    return exposes


def read_parts(rules, files):
    """The parts of the rules, wildcard parts expanded over the tree's folders."""
    config = configparser.ConfigParser(interpolation=None, comment_prefixes=("#",), inline_comment_prefixes=None)
    config.optionxform = str
    config.read_string(rules.read_text())
    folders = sorted({str(pathlib.PurePosixPath(f).parent) for f in files} |
                     {str(p) for f in files for p in pathlib.PurePosixPath(f).parents if str(p) != "."})
    parts = {}
    for section in config.sections():
        values = config[section]
        if section.endswith(":*"):
            kind = section[:-1]
            for pattern in values.get("paths", "").split():
                for folder in folders:
                    if fnmatch.fnmatchcase(folder, pattern) and folder.count("/") == pattern.count("/"):
                        name = kind + pathlib.PurePosixPath(folder).name
                        parts[name] = Part(name, [folder], parse_uses(values.get("uses", "")),
                                           exposes_of(values), values.get("checked", "yes") != "no")
        elif section in parts:
            # An amendment of one part of a wildcard section.
            part = parts[section]
            if "uses" in values:
                part.uses = parse_uses(values["uses"])
            if "exposes" in values:
                part.exposes = exposes_of(values)
        else:
            parts[section] = Part(section, values.get("paths", "").split(), parse_uses(values.get("uses", "")),
                                  exposes_of(values), values.get("checked", "yes") != "no")
    return parts


def part_of(path, parts):
    best, length = None, -1
    for part in parts.values():
        for prefix in part.paths:
            if (path == prefix or path.startswith(prefix + "/")) and len(prefix) > length:
                best, length = part, len(prefix)
    return best


def relative_header(header, part):
    for prefix in part.paths:
        if header.startswith(prefix + "/"):
            return pathlib.PurePosixPath(header[len(prefix) + 1:])
    return pathlib.PurePosixPath(header)


def is_contract(header, part):
    relative = relative_header(header, part)
    if relative.parts[0] == "include":
        return True
    return part.exposes == "contracts" and bool(VERSIONED.search(relative.parts[-1]))


def is_service_contract(header, part):
    """A header another part may depend on without a layer's order: an include/ folder's or a
    versioned service header, which callers reach through the service directory."""
    relative = relative_header(header, part)
    return relative.parts[0] == "include" or bool(VERSIONED.search(relative.parts[-1]))


def allowed(user, target, header):
    """None when user may include header of target, else the reason."""
    if target is user:
        return None
    takes_all = None
    for name, all_headers in user.uses.items():
        if name == target.name or (name.endswith(":*") and target.name.startswith(name[:-1])):
            takes_all = bool(takes_all) or all_headers
    if takes_all is None:
        return f"{user.name} may not include {target.name}"
    if target.exposes and not takes_all and not is_contract(header, target):
        return f"not a contract header of {target.name}"
    return None


def cycles(edges):
    """The strongly connected sets of more than one part in {part: {part: example include}}."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for succ in sorted(edges.get(node, {})):
            if succ not in index:
                visit(succ)
                low[node] = min(low[node], low[succ])
            elif succ in on_stack:
                low[node] = min(low[node], index[succ])
        if low[node] == index[node]:
            members = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                members.append(member)
                if member == node:
                    break
            if len(members) > 1:
                found.append(sorted(members))

    for node in sorted(edges):
        if node not in index:
            visit(node)
    return found


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    rules = pathlib.Path(sys.argv[2]) if len(sys.argv) > 2 else root / "scripts" / "layers.txt"
    files = tracked_files(root)
    existing = set(files)
    parts = read_parts(rules, files)
    broken = []
    unplaced = set()
    edges = {}
    for path in files:
        if not path.endswith(SOURCES) or is_test_code(path):
            continue
        user = part_of(path, parts)
        if user is None:
            unplaced.add(path)
            continue
        if not user.checked:
            continue
        try:
            text = (root / path).read_text(errors="replace")
        except FileNotFoundError:  # deleted in the work tree, not yet in the index
            continue
        # Headers outside the tree (system, generated) are not looked at.
        for header, written in included_files(path, text, existing):
            shown = header if written == header else f'{header} (written "{written}")'
            target = part_of(header, parts)
            if target is None:
                unplaced.add(header)
                continue
            reason = allowed(user, target, header)
            if reason:
                broken.append(f"{path}: {shown}: {reason}")
            elif target is not user and not is_service_contract(header, target):
                edges.setdefault(user.name, {}).setdefault(target.name, f"{path}: {shown}")
    for path in sorted(unplaced):
        broken.append(f"{path}: in no part of {rules.name}")
    for members in cycles(edges):
        inside = [f"  {edges[a][b]}" for a in members for b in members if b in edges.get(a, {})]
        broken.append(f"parts include each other: {', '.join(members)}\n" + "\n".join(inside))
    for entry in broken:
        print(entry, file=sys.stderr)
    if broken:
        print(f"Each part includes only what {rules.name} lets it use; see CONTRIBUTING.md", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
