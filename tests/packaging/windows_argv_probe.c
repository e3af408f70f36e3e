// A stand-in for kalku3.exe in the installer's tests: writes its arguments, one a line in
// UTF-8, to the file KALKU3_PROBE_OUT names, so a test sees what a Start menu entry passes.
// SPDX-License-Identifier: GPL-3.0-or-later
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

int wmain(int argc, wchar_t **argv) {
  const wchar_t *out = _wgetenv(L"KALKU3_PROBE_OUT");
  if (out == NULL) return 2;
  FILE *f = _wfopen(out, L"wb");
  if (f == NULL) return 3;
  for (int i = 1; i < argc; i++) {
    char line[4096];
    int n = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, line, sizeof line, NULL, NULL);
    if (n == 0) return 4;
    fprintf(f, "%s\n", line);
  }
  return fclose(f) == 0 ? 0 : 5;
}
