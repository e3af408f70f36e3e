# SPDX-License-Identifier: GPL-3.0-or-later
"""What a fresh Debian machine with only some packages would have, on this machine: the
installed packages outside the dependency closure of the named ones (and of Debian's
required and essential packages) are hidden by an overlay over /usr whose upper layer holds
a whiteout for each of their files. Used by test_run_path.py; run as root."""
import os
import re
import subprocess


def installed_packages():
    """{name: (essential or required, [dependency alternatives])} of the installed packages,
    and {virtual or real name: [packages providing it]}."""
    fmt = "${binary:Package}\\t${Package}\\t${db:Status-Abbrev}\\t${Essential}\\t${Priority}\\t${Pre-Depends}\\t${Depends}\\t${Provides}\\n"
    out = subprocess.run(["dpkg-query", "-W", "-f", fmt], capture_output=True, text=True, check=True).stdout
    packages, provides = {}, {}
    for line in out.splitlines():
        binary, name, status, essential, priority, pre, depends, provided = (line.split("\t") + [""] * 8)[:8]
        if not status.startswith("ii"):
            continue
        groups = []
        for field in (pre, depends):
            for group in filter(None, (g.strip() for g in field.split(","))):
                groups.append([re.split(r"[\s(:]", alt.strip(), maxsplit=1)[0] for alt in group.split("|")])
        packages[binary] = (essential == "yes" or priority == "required", groups, name)
        for real in (name, binary):
            provides.setdefault(real, []).append(binary)
        for p in filter(None, (p.strip() for p in provided.split(","))):
            provides.setdefault(re.split(r"[\s(:]", p, maxsplit=1)[0], []).append(binary)
    return packages, provides


def closure(roots, packages, provides):
    """The installed packages the roots need, through every installed alternative."""
    seen, todo = set(), [b for r in roots for b in provides.get(r, [])]
    todo += [b for b, (base, _, _) in packages.items() if base]
    while todo:
        b = todo.pop()
        if b in seen or b not in packages:
            continue
        seen.add(b)
        for group in packages[b][1]:
            for alt in group:
                todo.extend(provides.get(alt, []))
    return seen


def package_files(binary, name):
    for candidate in (f"/var/lib/dpkg/info/{binary}.list", f"/var/lib/dpkg/info/{name}.list"):
        if os.path.exists(candidate):
            with open(candidate, encoding="utf-8", errors="surrogateescape") as f:
                return [line.rstrip("\n") for line in f if line.strip()]
    return []


def make_whiteouts(upper, roots):
    """Fills `upper` with whiteouts (relative to /usr) for every file of the packages outside
    the roots' closure that no kept package shares, and for all of /usr/local, which a fresh
    machine has empty. Returns the hidden packages' names."""
    packages, provides = installed_packages()
    kept = closure(roots, packages, provides)
    missing = [r for r in roots if not provides.get(r)]
    if missing:
        raise RuntimeError(f"not installed: {' '.join(missing)}")
    kept_paths = set()
    for b in kept:
        kept_paths.update(package_files(b, packages[b][2]))
    hidden_paths = set()
    hidden = sorted(set(packages) - kept)
    for b in hidden:
        hidden_paths.update(p for p in package_files(b, packages[b][2])
                            if p.startswith("/usr/") and p not in kept_paths)
    hidden_paths.add("/usr/local")
    done = set()
    for path in sorted(hidden_paths, key=lambda p: p.count("/")):
        parts = path.split("/")
        if any("/".join(parts[:i]) in done for i in range(3, len(parts))):
            continue  # inside a folder already hidden
        if not os.path.lexists(path):
            continue
        target = os.path.join(upper, path[len("/usr/"):])
        os.makedirs(os.path.dirname(target), exist_ok=True)
        os.mknod(target, 0o600 | 0o020000, os.makedev(0, 0))  # a whiteout
        done.add(path)
    return hidden
