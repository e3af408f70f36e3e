#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the WebAssembly as a classic script, for a page opened from a folder (file://),
where the browser fetches no file but still runs a script beside the page.

usage: wasm_script.py IN.wasm OUT.js

The script hands the bytes, as base64, to the page's kalku3Wasm function."""
import base64
import sys


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1], 'rb') as wasm:
        data = wasm.read()
    if data[:4] != b'\0asm':
        sys.exit(f'wasm_script.py: {sys.argv[1]} is not WebAssembly')
    with open(sys.argv[2], 'w', encoding='ascii') as out:
        out.write('// SPDX-License-Identifier: GPL-3.0-or-later\n')
        out.write('// kalku3.wasm as base64, for a page opened from a folder.\n')
        out.write("kalku3Wasm('" + base64.b64encode(data).decode('ascii') + "');\n")


if __name__ == '__main__':
    main()
