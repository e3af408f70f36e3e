// The program's window on Windows.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "hosts/windows/window.h"

#include <algorithm>
#include <cstring>

#include "hosts/windows/keymap.h"
#include "machine/text.h"

namespace winhost {

namespace {

constexpr wchar_t kClass[] = L"kalku3";
constexpr wchar_t kTitle[] = L"Kalkulonia 3 - Hanoi torony";
constexpr int kWidth = pc::Frame::kWidth, kHeight = pc::Frame::kHeight;
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
constexpr pc::Key kEnter = pc::keys::kEnter, kKeypadEnter = pc::keys::kKpEnter, kLeftCtrl = pc::keys::kLCtrl,
                  kRightAlt = pc::keys::kRAlt;

// The window's outer size for a client area of w x h.
SIZE Outer(int w, int h) {
  RECT r{0, 0, w, h};
  AdjustWindowRectEx(&r, kStyle, FALSE, 0);
  return {r.right - r.left, r.bottom - r.top};
}

}  // namespace

bool Window::Open(WindowEvents* events) {
  events_ = events;
  if (hwnd_ != nullptr) {
    Show(true);
    return true;
  }
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = &Window::Procedure;
  wc.hInstance = instance;
  wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  wc.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                             GetSystemMetrics(SM_CYSMICON), 0));
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kClass;
  RegisterClassExW(&wc);  // fails harmlessly when the class is there from a first window

  // The largest whole multiple of the picture whose window fits the work area.
  RECT work{0, 0, kWidth, kHeight};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int work_w = work.right - work.left, work_h = work.bottom - work.top;
  int scale = 1;
  for (int k = 2;; ++k) {
    const SIZE s = Outer(kWidth * k, kHeight * k);
    if (s.cx > work_w || s.cy > work_h) break;
    scale = k;
  }
  const SIZE size = Outer(kWidth * scale, kHeight * scale);
  const int x = work.left + std::max(0, (work_w - static_cast<int>(size.cx)) / 2);
  const int y = work.top + std::max(0, (work_h - static_cast<int>(size.cy)) / 2);
  hwnd_ = CreateWindowExW(0, kClass, kTitle, kStyle, x, y, size.cx, size.cy, nullptr, nullptr, instance, this);
  if (hwnd_ == nullptr) return false;
  ShowWindow(hwnd_, SW_SHOWNORMAL);
  SetForegroundWindow(hwnd_);
  if (start_full_screen_) ToggleFullScreen();
  whole_ = true;
  return true;
}

void Window::Close() {
  if (hwnd_ == nullptr) return;
  if (events_ != nullptr) events_->OnLostKeyboard();
  DestroyWindow(hwnd_);
  hwnd_ = nullptr;
  if (canvas_dc_ != nullptr) {
    SelectObject(canvas_dc_, old_bitmap_);
    DeleteDC(canvas_dc_);
    canvas_dc_ = nullptr;
  }
  if (canvas_ != nullptr) DeleteObject(canvas_);
  canvas_ = nullptr;
  bits_ = nullptr;
  canvas_w_ = canvas_h_ = 0;
  // What the closed window still had queued is for nobody.
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) break;
  }
}

void Window::Show(bool shown) {
  if (hwnd_ == nullptr) return;
  if (!shown && events_ != nullptr) events_->OnLostKeyboard();
  ShowWindow(hwnd_, shown ? SW_SHOW : SW_HIDE);
  if (shown) {
    SetForegroundWindow(hwnd_);
    whole_ = true;
  }
}

int Window::Pump() {
  int n = 0;
  MSG msg;
  while (hwnd_ != nullptr && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    ++n;
    if (msg.hwnd == hwnd_ && (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN || msg.message == WM_KEYUP ||
                              msg.message == WM_SYSKEYUP)) {
      Key(msg);
      continue;
    }
    // A character that no key message of this window took with it: the input method's.
    if (msg.hwnd == hwnd_ && msg.message == WM_CHAR) continue;
    DispatchMessageW(&msg);
  }
  return n;
}

void Window::Key(const MSG& msg) {
  const bool down = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
  const pc::Key key = KeyOf(msg.wParam, msg.lParam);
  int ch = pc::kNoChar;
  if (down) {
    // The character this key types comes in the messages TranslateMessage makes of it now.
    TranslateMessage(&msg);
    MSG typed;
    wchar_t unit = 0;
    while (PeekMessageW(&typed, hwnd_, WM_CHAR, WM_DEADCHAR, PM_REMOVE))
      if (typed.message == WM_CHAR && unit == 0) unit = static_cast<wchar_t>(typed.wParam);
    while (PeekMessageW(&typed, hwnd_, WM_SYSCHAR, WM_SYSDEADCHAR, PM_REMOVE)) {
    }
    if (unit >= 0x20 && (unit < 0xD800 || unit > 0xDFFF)) ch = cwi2::TypedByte(static_cast<char32_t>(unit));
  }
  // Alt+F4 is Windows' way to close a window; the rest of the Alt keys stay the PC's (no
  // menu comes up for Alt or F10).
  if (msg.message == WM_SYSKEYDOWN && msg.wParam == VK_F4) DefWindowProcW(hwnd_, msg.message, msg.wParam, msg.lParam);
  if (key == 0) {
    if (down && ch != pc::kNoChar) events_->OnTypedChar(static_cast<uint8_t>(ch));
    return;
  }
  if (down && (key == kEnter || key == kKeypadEnter) && (msg.lParam & (1 << 29)) != 0) {
    // Alt+Enter is the window's: neither Enter's make nor its break reaches the program.
    if (!IsRepeat(msg.lParam)) ToggleFullScreen();
    swallowed_[key] = true;
    return;
  }
  if (key == kLeftCtrl) {
    // AltGr comes as a left Ctrl and a right Alt at the same moment; the PC keyboard's AltGr
    // is the right Alt alone.
    MSG next;
    if (down && PeekMessageW(&next, hwnd_, WM_KEYFIRST, WM_KEYLAST, PM_NOREMOVE) &&
        (next.message == WM_KEYDOWN || next.message == WM_SYSKEYDOWN) && KeyOf(next.wParam, next.lParam) == kRightAlt &&
        next.time == msg.time) {
      altgr_ctrl_down_ = true;
      return;
    }
    if (!down && altgr_ctrl_down_) {
      altgr_ctrl_down_ = false;
      return;
    }
  }
  if (!down) {
    if (swallowed_[key]) {
      swallowed_[key] = false;
      return;
    }
    events_->OnKeyUp(key);
    return;
  }
  // Windows' own repeats are not the PC's: its keyboard repeats a held key itself. A key
  // already held when the window got the keyboard comes only as repeats, so it does nothing
  // until it is let go and pressed again.
  if (IsRepeat(msg.lParam) || swallowed_[key]) return;
  events_->OnKeyDown(key, ch);
}

void Window::ToggleFullScreen() {
  const DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd_, GWL_STYLE));
  if (!full_screen_) {
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    windowed_.length = sizeof windowed_;
    if (!GetWindowPlacement(hwnd_, &windowed_) ||
        !GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTOPRIMARY), &mi))
      return;
    SetWindowLongW(hwnd_, GWL_STYLE, static_cast<LONG>(style & ~WS_OVERLAPPEDWINDOW));
    SetWindowPos(hwnd_, HWND_TOP, mi.rcMonitor.left, mi.rcMonitor.top, mi.rcMonitor.right - mi.rcMonitor.left,
                 mi.rcMonitor.bottom - mi.rcMonitor.top, SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    full_screen_ = true;
  } else {
    SetWindowLongW(hwnd_, GWL_STYLE, static_cast<LONG>(style | WS_OVERLAPPEDWINDOW));
    SetWindowPlacement(hwnd_, &windowed_);
    SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    full_screen_ = false;
  }
  whole_ = true;
}

LRESULT CALLBACK Window::Procedure(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self == nullptr || self->hwnd_ != hwnd) return DefWindowProcW(hwnd, msg, wparam, lparam);
  return self->Handle(msg, wparam, lparam);
}

LRESULT Window::Handle(UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_CLOSE:
      events_->OnClose();  // the program ends through its shutdown, which closes the window
      return 0;
    case WM_QUERYENDSESSION: return TRUE;
    case WM_ENDSESSION:
      if (wparam) events_->OnEndSession();
      return 0;
    case WM_KILLFOCUS: events_->OnLostKeyboard(); break;
    case WM_ACTIVATE:
      if (LOWORD(wparam) == WA_INACTIVE) events_->OnLostKeyboard();
      break;
    case WM_SYSCHAR:
    case WM_SYSDEADCHAR: return 0;  // no beep for an Alt key the window has no menu for
    case WM_SYSCOMMAND:
      // F10 and Alt alone would open the window's menu and hold the keyboard; they are the PC's.
      if ((wparam & 0xFFF0) == SC_KEYMENU) return 0;
      break;
    case WM_SIZE:
    case WM_DISPLAYCHANGE: whole_ = true; break;
    case WM_DPICHANGED: {
      const RECT* r = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(hwnd_, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      whole_ = true;
      return 0;
    }
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      const SIZE s = Outer(kWidth, kHeight);
      info->ptMinTrackSize = {s.cx, s.cy};
      return 0;
    }
    case WM_SETCURSOR:
      if (full_screen_ && LOWORD(lparam) == HTCLIENT) {
        SetCursor(nullptr);  // no pointer over a full-screen picture
        return TRUE;
      }
      break;
    case WM_ERASEBKGND: return 1;  // the picture covers the client area, black around it
    case WM_PAINT: {
      PAINTSTRUCT ps;
      const HDC dc = BeginPaint(hwnd_, &ps);
      RECT client;
      GetClientRect(hwnd_, &client);
      if (canvas_dc_ != nullptr && client.right == canvas_w_ && client.bottom == canvas_h_) {
        Blit(dc, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left,
             ps.rcPaint.bottom - ps.rcPaint.top);
      } else {
        FillRect(dc, &ps.rcPaint, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        whole_ = true;
      }
      EndPaint(hwnd_, &ps);
      return 0;
    }
    default: break;
  }
  return DefWindowProcW(hwnd_, msg, wparam, lparam);
}

bool Window::FitCanvas() {
  RECT client;
  if (!GetClientRect(hwnd_, &client)) return false;
  const int w = client.right, h = client.bottom;
  if (w <= 0 || h <= 0) return false;  // minimised
  if (w == canvas_w_ && h == canvas_h_ && canvas_ != nullptr) return true;
  if (canvas_dc_ == nullptr) {
    const HDC screen = GetDC(hwnd_);
    canvas_dc_ = CreateCompatibleDC(screen);
    ReleaseDC(hwnd_, screen);
    if (canvas_dc_ == nullptr) return false;
  }
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;  // top row first
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const HBITMAP bitmap = CreateDIBSection(canvas_dc_, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr) return false;
  const HGDIOBJ previous = SelectObject(canvas_dc_, bitmap);
  if (canvas_ != nullptr) {
    DeleteObject(canvas_);
  } else {
    old_bitmap_ = previous;
  }
  canvas_ = bitmap;
  bits_ = static_cast<uint32_t*>(bits);
  canvas_w_ = w;
  canvas_h_ = h;
  place_ = picture::Place(w, h, integer_);
  scaler_.Resize(place_.w, place_.h);
  whole_ = true;
  return true;
}

void Window::Blit(HDC dc, int x, int y, int w, int h) { BitBlt(dc, x, y, w, h, canvas_dc_, x, y, SRCCOPY); }

void Window::Present(const pc::Frame& frame) {
  if (hwnd_ == nullptr || !FitCanvas()) return;
  if (picture::TakeColours(frame, xrgb_)) whole_ = true;
  GdiFlush();  // GDI is done with the section before it is written
  const int pitch = canvas_w_ * 4;
  auto* base = reinterpret_cast<uint8_t*>(bits_);
  const HDC dc = GetDC(hwnd_);
  if (whole_) {
    std::memset(base, 0, static_cast<size_t>(pitch) * canvas_h_);  // black around the picture
    const pc::Rect all = scaler_.Cover({0, 0, kWidth, kHeight}, {0, 0, place_.w, place_.h});
    scaler_.Draw(frame.pixels, xrgb_, all,
                 base + static_cast<ptrdiff_t>(place_.y + all.y0) * pitch + (place_.x + all.x0) * 4, pitch);
    shown_.assign(frame.pixels, frame.pixels + kWidth * kHeight);
    Blit(dc, 0, 0, canvas_w_, canvas_h_);
    whole_ = false;
  } else {
    for (const pc::Rect& a : picture::ChangedAreas(frame, scaler_, shown_.data())) {
      scaler_.Draw(frame.pixels, xrgb_, a,
                   base + static_cast<ptrdiff_t>(place_.y + a.y0) * pitch + (place_.x + a.x0) * 4, pitch);
      Blit(dc, place_.x + a.x0, place_.y + a.y0, a.x1 - a.x0, a.y1 - a.y0);
    }
  }
  ReleaseDC(hwnd_, dc);
}

}  // namespace winhost
