// eslint's rules for the page's script and the Node tools, tests and benchmarks (make lint).
// SPDX-License-Identifier: GPL-3.0-or-later
import js from '@eslint/js';
import globals from 'globals';

export default [
  // library.js goes through emcc's own preprocessor ({{{ }}}), which eslint cannot read.
  { ignores: ['build*/**', 'node_modules/**', 'src/hosts/web/library.js'] },
  js.configs.recommended,
  {
    rules: {
      'no-unused-vars': ['error', { args: 'none', caughtErrors: 'none' }],
      'no-empty': ['error', { allowEmptyCatch: true }],
    },
  },
  {
    // The page's modules, joined into page.js; Module and FS are the program's (kalku3.js).
    files: ['src/hosts/web/page/**/*.js', 'src/hosts/web/teacher/**/*.js'],
    languageOptions: {
      sourceType: 'module',
      globals: { ...globals.browser, Module: 'writable', FS: 'readonly' },
    },
  },
  {
    // The host's browser side and the service worker: classic scripts that emcc puts into
    // kalku3.js one after another, sharing one scope with Emscripten's runtime, so a name one
    // file defines is used by another and names come from the runtime.
    files: ['src/hosts/web/pre/*.js', 'src/hosts/web/compile_hint.js'],
    languageOptions: { sourceType: 'script', ecmaVersion: 2020, globals: { ...globals.browser } },
    rules: { 'no-undef': 'off', 'no-unused-vars': 'off' },
  },
  {
    files: ['**/*.mjs', 'eslint.config.js'],
    languageOptions: { sourceType: 'module', globals: { ...globals.node } },
  },
  {
    // Functions handed to the browser (page.evaluate) run there, beside the program's FS.
    files: ['tests/**/*.mjs', 'bench/**/*.mjs', 'tools/*.mjs'],
    languageOptions: {
      globals: { ...globals.node, ...globals.browser, Module: 'readonly', FS: 'readonly', IDBFS: 'readonly' },
    },
  },
];
