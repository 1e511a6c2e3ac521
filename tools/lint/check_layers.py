#!/usr/bin/env python3
"""Keeps the application library's folders pointing one way, read from the tree's own includes.

The rule (README, "Folders"):
- the widget-free folders stand in layers, lowest first: core, data, state, sale, offline, print,
  display, products. Each includes only itself and the layers below it, never ui/ and never the
  library's root (main, router, redirect), which wires everything together;
- ui/widgets, the screens' shared parts, includes no area folder of ui/;
- an area whose screens other areas open has one public header (PUBLIC below), and other areas
  include that header, never its internals;
- two areas of ui/ include each other only through those public headers.

Only quoted includes that name a file of app/ count (as written from app/, or from the
including file's folder); system and library headers are not the library's layers.

Usage: check_layers.py [repository root]   Prints each finding as file:line, the include and the
rule it breaks; exits 1 when there is one.
"""
import os
import re
import sys

LAYERS = ['core', 'data', 'state', 'sale', 'offline', 'print', 'display', 'products']

# Areas whose screens other areas open, and the one header they do it through.
PUBLIC = {
    'ui/invoices': 'ui/invoices/invoices.h',
    'ui/pos': 'ui/pos/pos.h',
    'ui/products': 'ui/products/products.h',
    'ui/reports': 'ui/reports/reports.h',
}



INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def folder_of(rel):
    """The folder a file of app/ belongs to: 'ui/<area>' under ui/, else its first folder; '' for
    the root's own files (and ui/'s, which hold the page table)."""
    parts = rel.split('/')
    if parts[0] == 'ui':
        return 'ui/' + parts[1] if len(parts) > 2 else ''
    return parts[0] if len(parts) > 1 else ''


def read_includes(app):
    """(file, line, included file) for every quoted include of a file of app/, both as paths
    relative to app/."""
    files = set()
    for d, _, names in os.walk(app):
        for n in names:
            if n.endswith(('.h', '.cpp')):
                files.add(os.path.relpath(os.path.join(d, n), app).replace(os.sep, '/'))
    out = []
    for rel in sorted(files):
        with open(os.path.join(app, rel), encoding='utf-8') as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = m.group(1)
                if target not in files:
                    beside = os.path.normpath(os.path.join(os.path.dirname(rel), target)).replace(os.sep, '/')
                    if beside not in files:
                        continue
                    target = beside
                out.append((rel, number, target))
    return out


def check(app):
    findings = []
    edges = {}  # (from area, to area) -> the include that judges the pair
    unknown = set()
    for rel, number, target in read_includes(app):
        a, b = folder_of(rel), folder_of(target)
        where = f'app/{rel}:{number}: includes "{target}": '
        if a == b:
            continue
        strays = [f for f in (a, b) if f and f not in LAYERS and not f.startswith('ui/')]
        if strays:
            for folder in strays:
                if folder not in unknown:
                    unknown.add(folder)
                    findings.append(where + f'app/{folder}/ stands in no layer: give it its place in LAYERS')
            continue
        if a in LAYERS:
            if b not in LAYERS:
                findings.append(where + f'the widget-free folder {a} never includes ui/ or the library root')
            elif LAYERS.index(b) > LAYERS.index(a):
                findings.append(where + f'{a} stands below {b} and never includes it')
            continue
        if a == 'ui/widgets' and b.startswith('ui/'):
            findings.append(where + 'ui/widgets includes no area folder')
            continue
        if a.startswith('ui/') and b in PUBLIC and target != PUBLIC[b]:
            findings.append(where + f'another area reaches {b} only through {PUBLIC[b]}')
        if a.startswith('ui/') and b.startswith('ui/'):
            # A pair is judged by an include past the public header when it has one.
            if (a, b) not in edges or edges[(a, b)][2] == PUBLIC.get(b):
                edges[(a, b)] = (rel, number, target)
    for (a, b), (rel, number, target) in sorted(edges.items()):
        if a < b and (b, a) in edges:
            rel2, number2, target2 = edges[(b, a)]
            if a in PUBLIC and b in PUBLIC:
                continue  # both reached through their public headers, or already named above
            findings.append(f'app/{rel}:{number}: includes "{target}", and app/{rel2}:{number2} includes '
                            f'"{target2}": the areas {a} and {b} include each other other than through '
                            'public headers')
    return findings


def main(argv):
    root = argv[1] if len(argv) > 1 else '.'
    app = os.path.join(root, 'app')
    if not os.path.isdir(app):
        print(f'check_layers: no app/ folder under {root}', file=sys.stderr)
        return 2
    findings = check(app)
    for f in findings:
        print(f)
    return 1 if findings else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
