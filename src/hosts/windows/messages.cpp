// Output to the starting console or a redirected handle, and message boxes.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "hosts/windows/messages.h"

#include <windows.h>

namespace winhost {

namespace {

constexpr wchar_t kTitle[] = L"Kalkulonia 3 - Hanoi torony";

HANDLE output = nullptr;
bool console = false;  // the output is a console: written as UTF-16, whatever its code page

}  // namespace

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
  return out;
}

bool AttachOutput() {
  HANDLE given = GetStdHandle(STD_OUTPUT_HANDLE);
  if (given == nullptr || given == INVALID_HANDLE_VALUE || GetFileType(given) == FILE_TYPE_UNKNOWN) {
    given = nullptr;
    // A program of the window subsystem started from a console gets no handles of its own:
    // it writes to its parent's console, as a console program would.
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
      given = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, 0, nullptr);
      if (given == INVALID_HANDLE_VALUE) given = nullptr;
    }
  }
  output = given;
  DWORD mode = 0;
  console = output != nullptr && GetConsoleMode(output, &mode) != 0;
  return output != nullptr;
}

bool HasOutput() { return output != nullptr; }

void WriteOutput(const std::string& utf8) {
  if (output == nullptr || utf8.empty()) return;
  DWORD written = 0;
  if (console) {
    // The console's line end is CR LF.
    std::wstring text;
    for (wchar_t c : Wide(utf8)) {
      if (c == L'\n') text += L'\r';
      text += c;
    }
    WriteConsoleW(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return;
  }
  WriteFile(output, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

void ShowMessage(const std::string& utf8, bool error) {
  MessageBoxW(nullptr, Wide(utf8).c_str(), kTitle,
              MB_OK | MB_SETFOREGROUND | (error ? MB_ICONERROR : MB_ICONINFORMATION));
}

void Say(const std::string& utf8, bool error) {
  if (HasOutput()) {
    WriteOutput(utf8.back() == '\n' ? utf8 : utf8 + "\n");
    return;
  }
  ShowMessage(utf8, error);
}

}  // namespace winhost
