// Output to the starting console or a redirected handle, and message boxes.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "hosts/windows/messages.h"

#include <windows.h>

#include <algorithm>

namespace winhost {

namespace {

// Sends the program's text to one output handle, or to windows when there is none. AttachOutput
// picks the handle and keeps it in file-level state that HasOutput, WriteOutput and Say read, so
// it has to run before them; until then Say opens a message box. Text comes in as UTF-8 and is
// widened for the Windows calls, while a pipe or file gets the bytes as they are. ShowText stands
// apart from that state: it builds its own window and runs its own message loop until the window
// is gone.
constexpr wchar_t kTitle[] = L"Kalkulonia 3 - Hanoi torony";

HANDLE output = nullptr;
bool console = false;  // the output is a console: written as UTF-16, whatever its code page

}  // namespace

// The first call, with no buffer, only counts the UTF-16 units; the second fills a string of that
// size. The length is passed explicitly, so no terminator is counted. Empty text returns early
// because the API treats a length of 0 as an error.
std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  // For CP_UTF8 the last two arguments must be null, or the call fails.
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
      // Read access is needed as well as write: GetConsoleMode below requires it, and without it
      // the console would be taken for a file.
      given = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, 0, nullptr);
      // CreateFileW reports failure with INVALID_HANDLE_VALUE, but the other functions here test
      // for null.
      if (given == INVALID_HANDLE_VALUE) given = nullptr;
    }
  }
  output = given;
  DWORD mode = 0;
  // GetConsoleMode succeeds only on a console handle, so a pipe or file leaves this false. The
  // mode itself is not used.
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

namespace {

// Closing only destroys the window, without PostQuitMessage: ShowText's loop ends on IsWindow, and
// no WM_QUIT is left behind for another loop.
LRESULT CALLBACK TextWindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_COMMAND:
      if (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL) DestroyWindow(window);
      return 0;
    case WM_CLOSE: DestroyWindow(window); return 0;
    default: return DefWindowProcW(window, message, w, l);
  }
}

}  // namespace

void ShowText(const std::string& utf8) {
  // An EDIT control breaks lines at CR LF, not at a bare LF.
  std::wstring text;
  for (wchar_t c : Wide(utf8)) {
    if (c == L'\n') text += L'\r';
    text += c;
  }
  // Measures the text in UTF-16 units: "ab\nabcd\n" gives 2 lines and 4 columns.
  int columns = 0, lines = 0, column = 0;
  for (wchar_t c : text) {
    if (c == L'\n') {
      ++lines;
      column = 0;
    } else if (c != L'\r') {
      columns = std::max(columns, ++column);
    }
  }
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW wc{};
  wc.lpfnWndProc = TextWindowProc;
  wc.hInstance = instance;
  wc.lpszClassName = L"kalku3Text";
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  // A system colour given as a class brush is its index plus one.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  RegisterClassW(&wc);
  // Letters of one width keep the columns; the window is as wide as the longest line, within
  // the screen (scroll bars beyond it).
  const HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  // A negative height asks for the letters' height without internal leading: 10 points at 96 dpi
  // give -13.
  const HFONT font =
      CreateFontW(-MulDiv(10, dpi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                  CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, FIXED_PITCH | FF_MODERN, L"Consolas");
  const HGDIOBJ old = SelectObject(screen, font);
  TEXTMETRICW metrics{};
  GetTextMetricsW(screen, &metrics);
  SIZE letter{};
  GetTextExtentPoint32W(screen, L"M", 1, &letter);
  SelectObject(screen, old);
  ReleaseDC(nullptr, screen);
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // Sizes are given for 96 dpi and scaled: at 144 dpi they become 12, 132 and 39.
  const int margin = MulDiv(8, dpi, 96), button_w = MulDiv(88, dpi, 96), button_h = MulDiv(26, dpi, 96);
  const int scroll = GetSystemMetrics(SM_CXVSCROLL);
  // This is the client area, capped at nine tenths of the work area. With 60 columns of 7 pixels,
  // a 17-pixel scroll bar and margins of 8, the width is 7 * 62 + 17 + 16 = 467.
  RECT frame{
      0, 0, std::min(letter.cx * (columns + 2) + scroll + 2 * margin, (work.right - work.left) * 9 / 10),
      std::min(metrics.tmHeight * (lines + 2) + scroll + 3 * margin + button_h, (work.bottom - work.top) * 9 / 10)};
  const DWORD style = WS_CAPTION | WS_SYSMENU;
  // Grows the rectangle by the border and caption; left and top turn negative, so the outer size
  // is taken as differences.
  AdjustWindowRectEx(&frame, style, FALSE, WS_EX_DLGMODALFRAME);
  const int w = frame.right - frame.left, h = frame.bottom - frame.top;
  const HWND window = CreateWindowExW(
      WS_EX_DLGMODALFRAME | WS_EX_TOPMOST, L"kalku3Text", kTitle, style, work.left + (work.right - work.left - w) / 2,
      work.top + (work.bottom - work.top - h) / 2, w, h, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) {
    ShowMessage(utf8, false);
    return;
  }
  RECT inside{};
  GetClientRect(window, &inside);
  const HWND edit = CreateWindowExW(
      WS_EX_CLIENTEDGE, L"EDIT", text.c_str(),
      WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL | ES_AUTOVSCROLL,
      margin, margin, inside.right - 2 * margin, inside.bottom - 3 * margin - button_h, window, nullptr, instance,
      nullptr);
  SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  // For a child window the menu argument is its control id, which TextWindowProc gets back in
  // WM_COMMAND.
  const HWND ok = CreateWindowExW(0, L"BUTTON", L"OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                                  (inside.right - button_w) / 2, inside.bottom - margin - button_h, button_w, button_h,
                                  window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDOK)), instance, nullptr);
  ShowWindow(window, SW_SHOWNORMAL);
  SetForegroundWindow(window);
  SetFocus(ok);  // Enter and Esc close it, as a message box's
  MSG msg;
  while (IsWindow(window) && GetMessageW(&msg, nullptr, 0, 0) > 0) {
    // A message handled here has already been dispatched, so it must not be dispatched again.
    if (IsDialogMessageW(window, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // The edit control uses the font without owning it, so the font has to outlive the loop.
  DeleteObject(font);
}

void Say(const std::string& utf8, bool error) {
  if (HasOutput()) {
    WriteOutput(utf8.back() == '\n' ? utf8 : utf8 + "\n");
    return;
  }
  ShowMessage(utf8, error);
}

}  // namespace winhost
