#!/usr/bin/env python3
"""Keeps the one-way order of the source areas.

  check_layers.py includes ROOT
      Every quoted include in ROOT/src must go from an area to one the layer
      table allows (directly or through the areas those allow). The table is
      the one in docs/architecture.md between the layer-table markers.
  check_layers.py headers ROOT CXX [-I DIR ...]
      Every header in ROOT/src must compile on its own (syntax only).

Exits 1 and names every offence.
"""
import concurrent.futures
import os
import re
import subprocess
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def read_table(root):
    text = open(os.path.join(root, "docs", "architecture.md"), encoding="utf-8").read()
    m = re.search(r"<!-- layer-table:begin -->(.*?)<!-- layer-table:end -->", text, re.S)
    if not m:
        sys.exit("docs/architecture.md has no layer table")
    allowed = {}
    for line in m.group(1).splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) < 3 or not cells[1].startswith("`"):
            continue
        area = re.match(r"`([^`]+)`", cells[1]).group(1)
        allowed[area] = set(re.findall(r"`([^`]+)`", cells[2]))
    return allowed


def closure(allowed):
    """The areas each area may reach; fails on a cycle or an unknown name."""
    errors, reach = [], {}

    def visit(a, path):
        if a in reach:
            return reach[a]
        if a in path:
            errors.append("the layer table has a cycle: " + " -> ".join(path + [a]))
            return set()
        out = set()
        for b in allowed.get(a, ()):
            if b not in allowed:
                errors.append(f"the layer table names an unknown area {b} (under {a})")
                continue
            out |= {b} | visit(b, path + [a])
        reach[a] = out
        return out

    for a in allowed:
        visit(a, [])
    return reach, errors


def area_of(path, areas):
    """The longest table area that holds `path` (relative to src)."""
    best = None
    for a in areas:
        if path.startswith(a + "/") and (best is None or len(a) > len(best)):
            best = a
    return best


def sources(root, exts):
    for d, _, names in os.walk(os.path.join(root, "src")):
        for n in sorted(names):
            if n.endswith(exts):
                yield os.path.relpath(os.path.join(d, n), os.path.join(root, "src"))


def check_includes(root):
    allowed = read_table(root)
    reach, errors = closure(allowed)
    src = os.path.join(root, "src")
    for rel in sources(root, (".h", ".cpp")):
        me = area_of(rel, allowed)
        if me is None:
            errors.append(f"src/{rel}: its folder is not in the layer table")
            continue
        with open(os.path.join(src, rel), encoding="utf-8", errors="replace") as f:
            for no, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                inc = m.group(1)
                if not os.path.exists(os.path.join(src, inc)):
                    continue  # beside the file, or not ours
                to = area_of(inc, allowed)
                if to is None:
                    errors.append(f"src/{rel}:{no}: includes {inc}, whose folder is not in the layer table")
                elif to != me and to not in reach[me]:
                    errors.append(f"src/{rel}:{no}: {me} may not include {inc} ({to} is not below it)")
    return errors


def check_headers(root, cxx, flags):
    src = os.path.join(root, "src")
    headers = list(sources(root, (".h",)))

    def compile_one(rel):
        cmd = [cxx, "-std=c++20", "-fsyntax-only", "-x", "c++", "-I", src] + flags + [os.path.join(src, rel)]
        r = subprocess.run(cmd, capture_output=True, text=True)
        return None if r.returncode == 0 else f"src/{rel} does not compile on its own:\n{r.stderr[:2000]}"

    with concurrent.futures.ThreadPoolExecutor(max_workers=int(os.environ.get("GC_CHECK_JOBS", "4"))) as pool:
        return [e for e in pool.map(compile_one, headers) if e]


def main(argv):
    if len(argv) >= 2 and argv[0] == "includes":
        errors = check_includes(argv[1])
    elif len(argv) >= 3 and argv[0] == "headers":
        errors = check_headers(argv[1], argv[2], argv[3:])
    else:
        sys.exit(__doc__)
    for e in errors:
        print(e)
    print(f"{len(errors)} offence(s)" if errors else "ok")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
