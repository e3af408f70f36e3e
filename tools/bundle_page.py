#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Joins the page's ES modules into one classic script, so the page also starts when it is
opened from a folder (file://), where browsers load no module.

usage: bundle_page.py [--minify ACORN_OPTIMIZER] ENTRY.js OUT.js

--minify names emscripten's tools/acorn-optimizer.js: the joined script then loses its
comments and spaces through it (run by node, as emcc runs it on kalku3.js), about half its
size; the compile hint stays in front.

Each module becomes a function run once, in the order the imports ask for (a module runs
after the modules it imports, as in the browser), that returns what it exports; its imports
become constants taken from those results. The modules keep to what this needs: imports of
the form `import { a, b as c } from './x.js';` or `import './x.js';` at the top level (also
`../folder/x.js`: the teacher's page takes modules of the game's page), and
exports of the form `export [async] function|const|class NAME`. Anything else (a default export, a
re-export, `export let`, an import cycle) is an error, not a bundle that behaves otherwise."""
import os
import re
import subprocess
import sys
import tempfile

IMPORT = re.compile(r"^import\s+(?:\{([^}]*)\}\s+from\s+)?'(\.\.?/[\w./-]+\.js)';[ \t]*\n", re.M)
EXPORT = re.compile(r"^export\s+(async\s+function|function|const|class)\s+([A-Za-z_$][\w$]*)", re.M)
# Most of the page's functions run while it starts: the magic comment (a V8 compile hint)
# asks the browser to compile them all while the script downloads, off the page's thread,
# rather than each at its first call. Browsers that do not know it read a comment.
COMPILE_HINT = '//# allFunctionsCalledOnLoad\n'
FORBIDDEN = re.compile(r"^\s*(export\s+(?!async\s+function|function|const|class)|import\b)", re.M)


def var_name(path, root):
    return '$' + re.sub(r'\W', '_', os.path.relpath(path, root)[:-3])


def minified(text, optimizer):
    """`text` through emscripten's acorn-optimizer (its whitespace minifier)."""
    with tempfile.TemporaryDirectory() as folder:
        joined = os.path.join(folder, 'page.js')
        with open(joined, 'w', encoding='utf-8') as f:
            f.write(text)
        env = dict(os.environ)
        env['NODE_PATH'] = os.pathsep.join(p for p in (env.get('NODE_PATH'), '/usr/share/nodejs') if p)
        run = subprocess.run(['node', optimizer, joined, 'minifyWhitespace'], capture_output=True, text=True, env=env)
        if run.returncode != 0 or not run.stdout.strip():
            sys.exit('bundle_page: the minifier failed: ' + run.stderr.strip())
        return run.stdout


def main():
    args = sys.argv[1:]
    optimizer = None
    if len(args) == 4 and args[0] == '--minify':
        optimizer, args = args[1], args[2:]
    if len(args) != 2:
        sys.exit(__doc__)
    entry, out = os.path.abspath(args[0]), args[1]
    root = os.path.dirname(entry)
    order, state = [], {}

    def visit(path, chain):
        if state.get(path) == 'done':
            return
        if state.get(path) == 'visiting':
            sys.exit('bundle_page: an import cycle: ' + ' -> '.join(os.path.basename(p) for p in chain + [path]))
        state[path] = 'visiting'
        with open(path, encoding='utf-8') as f:
            text = f.read()
        for m in IMPORT.finditer(text):
            visit(os.path.normpath(os.path.join(os.path.dirname(path), m.group(2))), chain + [path])
        state[path] = 'done'
        order.append((path, text))

    visit(entry, [])
    parts = []
    for path, text in order:
        def take(m, path=path):
            target = os.path.normpath(os.path.join(os.path.dirname(path), m.group(2)))
            if m.group(1) is None:
                return ''
            names = [n.strip() for n in m.group(1).split(',') if n.strip()]
            fields = [re.sub(r'\s+as\s+', ': ', n) for n in names]
            return 'const { ' + ', '.join(fields) + ' } = ' + var_name(target, root) + ';\n'
        body = IMPORT.sub(take, text)
        names = [m.group(2) for m in EXPORT.finditer(body)]
        body = EXPORT.sub(lambda m: m.group(1) + ' ' + m.group(2), body)
        bad = FORBIDDEN.search(body)
        if bad:
            line = body[:bad.start()].count('\n') + 1
            sys.exit(f'bundle_page: {os.path.relpath(path, root)}:{line}: an import or export this bundler does not take')
        indented = ''.join('  ' + line if line.strip() else line for line in body.splitlines(True))
        name = os.path.relpath(path, root)
        parts.append(f'// ---- {name} ----\nconst {var_name(path, root)} = (() => {{\n{indented}'
                     f'  return {{ {", ".join(names)} }};\n}})();\n')
    head = ('// kalku3\'s page script, joined from its modules (' + ', '.join(os.path.relpath(p, root) for p, _ in order) +
            ') by tools/bundle_page.py. SPDX-License-Identifier: GPL-3.0-or-later\n')
    body = "'use strict';\n\n{\n" + '\n'.join(parts) + '}\n'
    if optimizer:
        body = minified(body, optimizer)
    with open(out, 'w', encoding='utf-8') as f:
        f.write(COMPILE_HINT + head + body)


if __name__ == '__main__':
    main()
