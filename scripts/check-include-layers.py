#!/usr/bin/env python3
"""Fails when an #include points up a layer: platform <- common <- pipeline <- action/share.

platform/testing holds fakes for tests, benchmarks, fuzzers and tools; product code never
includes it. Usage: check-include-layers.py [source-root]
"""
import pathlib
import re
import sys

# What each product folder may include, by the first component(s) of the included path.
ALLOWED = {
    "platform": ("platform",),
    "common": ("platform", "common"),
    "pipeline": ("platform", "common", "pipeline"),
    "action": ("platform", "common", "pipeline", "action"),
    "share": ("platform", "common", "pipeline", "share"),
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_of(relative):
    parts = relative.parts
    if parts[:2] == ("platform", "testing"):
        return None  # the fakes themselves may use anything in the platform
    return parts[0] if parts[0] in ALLOWED else None


def violations(root):
    paths = (path for folder in ALLOWED for path in sorted((root / folder).rglob("*")))
    for path in paths:
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        relative = path.relative_to(root)
        layer = layer_of(relative)
        if layer is None:
            continue
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            included = match.group(1)
            top = included.split("/", 1)[0]
            if included.startswith("platform/testing/"):
                yield f"{relative}:{number}: product code includes test support \"{included}\""
            elif top in ALLOWED and top not in ALLOWED[layer]:
                yield f"{relative}:{number}: {layer} includes a higher layer: \"{included}\""


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    if not (root / "platform").is_dir():
        print(f"{root}: no platform/ folder here", file=sys.stderr)
        return 2
    found = list(violations(root))
    for line in found:
        print(line, file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
