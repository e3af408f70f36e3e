// kalku3: the program in a window. The virtual PC runs in real time; its graphics picture
// fills an SDL window at 4:3 (hosts/sdl/present.h), the keyboard's physical keys
// reach it as PC scan codes, and whatever it writes to the text screen goes to standard
// output as UTF-8. The host itself is SdlHost (hosts/sdl/sdl_host.h); this file starts it.
// SPDX-License-Identifier: GPL-3.0-or-later
#include <SDL.h>
#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "files/class_folder.h"
#include "hosts/sdl/folders.h"
#include "hosts/sdl/options.h"
#include "hosts/sdl/sdl_host.h"
#include "machine/host.h"
#include "machine/text.h"
#include "messages/messages.h"

namespace {

bool Empty(const char* env) { return env == nullptr || *env == '\0'; }

// The X input method reads its compose table (the dead keys' and the Compose key's
// sequences) when the window system starts, before the title menu: the system's whole table
// is some 5,000 sequences, most of the start's time. The program's own table has the ones
// that type a character the name entry can take, and lies beside the installed glyph file.
// A table the user chose (XCOMPOSEFILE, ~/.XCompose) is left alone, as is a locale that is
// not UTF-8, whose table the program's would not match.
void UseTheProgramsComposeTable() {
  if (!Empty(std::getenv("XCOMPOSEFILE"))) return;
  if (const char* home = std::getenv("HOME");
      !Empty(home) && access((std::string(home) + "/.XCompose").c_str(), F_OK) == 0)
    return;
  const std::string saved = std::setlocale(LC_CTYPE, nullptr);
  std::setlocale(LC_CTYPE, "");
  const bool utf8 = std::string_view(nl_langinfo(CODESET)) == "UTF-8";
  std::setlocale(LC_CTYPE, saved.c_str());
  if (!utf8) return;
  std::string program(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", program.data(), program.size());
  if (n <= 0) return;
  program.resize(static_cast<size_t>(n));
  for (std::string glyphs : sdlhost::InstalledGlyphFiles(program)) {
    const std::string table = glyphs.substr(0, glyphs.rfind('/') + 1) + "kalku3.compose";
    if (access(table.c_str(), R_OK) == 0) {
      setenv("XCOMPOSEFILE", table.c_str(), 1);
      return;
    }
  }
}

// A host's own failure line (UTF-8) in code page 437, for the text screen. The Hungarian
// letters code page 437 lacks are written as the game writes them (ő as ô, ű as û), the
// capitals without their accent.
std::string ForTextScreen(std::string_view utf8) {
  std::string out;
  std::size_t i = 0;
  while (i < utf8.size()) {
    char32_t cp = cp437::DecodeUtf8(utf8, i);
    switch (cp) {
      case U'ő': cp = U'ô'; break;
      case U'ű': cp = U'û'; break;
      case U'Ő': cp = U'Ö'; break;
      case U'Ű': cp = U'Ü'; break;
      case U'Á': cp = U'A'; break;
      case U'Í': cp = U'I'; break;
      case U'Ó': cp = U'O'; break;
      case U'Ú': cp = U'U'; break;
      default: break;
    }
    const int byte = cp437::FromCodePoint(cp);
    out += byte < 0 ? '?' : static_cast<char>(byte);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  sdlhost::Options options;  // the command line and the folder chosen by its rule
  std::string failure;       // the folder's failure, also shown in a window
  std::string notice;        // a file the pupil cannot use, shown in the window before the game
  const int start = sdlhost::StartUp(argc, argv, options, &failure, &notice);
  if (start >= 0 && failure.empty()) return start;
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // SIGINT and SIGTERM are ours
  // Nothing before the title menu that it does not need. Without a session bus there is
  // nobody on D-Bus to talk to (an input method, a screen saver to hold off), and libdbus
  // would start a bus of its own (dbus-launch --autolaunch) only to find that out; with one,
  // the input method is reached as usual. The screen saver is the desktop's business: the
  // keys of a game keep it off, and a menu left alone may let it come.
  if (Empty(std::getenv("DBUS_SESSION_BUS_ADDRESS"))) setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  UseTheProgramsComposeTable();
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  std::string no_display, named;
#if defined(__unix__) && !defined(__APPLE__)
  // Unless SDL_VIDEODRIVER names a driver, only a display that a pupil can see will do:
  // X11 or Wayland, as the environment names them. Left to itself, SDL would fall back to
  // its off-screen driver and run the game where nobody sees it.
  if (Empty(std::getenv("SDL_VIDEODRIVER"))) {
    std::string drivers;
    if (const char* x = std::getenv("DISPLAY"); !Empty(x)) {
      drivers = "x11";
      named = std::string(" for DISPLAY=") + x;
    }
    if (const char* w = std::getenv("WAYLAND_DISPLAY"); !Empty(w)) {
      drivers += drivers.empty() ? "wayland" : ",wayland";
      named += std::string(named.empty() ? " for " : " and ") + "WAYLAND_DISPLAY=" + w;
    }
    if (drivers.empty()) no_display = messages::Tr("neither DISPLAY nor WAYLAND_DISPLAY is set");
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
  }
#endif
  if (no_display.empty() && SDL_Init(SDL_INIT_VIDEO) != 0) no_display = std::string("SDL: ") + SDL_GetError() + named;
  if (!no_display.empty() && !failure.empty()) return start;  // its one line is said; no window to show it in
  if (!no_display.empty()) {
    std::fprintf(stderr, "kalku3: %s\n",
                 messages::Format(messages::Tr("no display found ({1}); run kalku3-headless SCRIPT to play from a "
                                               "key script without a window"),
                                  {no_display})
                     .c_str());
    return sdlhost::kExitNoWindow;
  }
  // On X11 the window's surface is the window's own shared-memory image, which sends exactly
  // the rectangles that changed; left to itself, SDL would put an OpenGL texture behind it,
  // costing a slower start and the whole window on every frame.
  if (const char* driver = SDL_GetCurrentVideoDriver(); driver != nullptr && std::string_view(driver) == "x11")
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_EventState(SDL_MOUSEMOTION, SDL_IGNORE);  // keyboard only: no wake-ups for the mouse
  sdlhost::InstallSignalHandlers();
  int code;
  bool lost = false;
  {
    sdlhost::SdlHost host(std::getenv("KALKU3_LATENCY_LOG"), options.integer, options.full_screen);
    pc::Machine& machine = host.machine();
    if (!failure.empty()) {
      // Change 19: the folder's failure is seen where the program was started from (a menu).
      machine.WriteTextScreen(ForTextScreen("kalku3: " + failure + "\n"));
      code = start;
      host.ShowEnd();
    } else {
      machine.SetDriveFolder(options.folder);
      files::ClassFolderOptions class_options;
      files::ParseLogSetting(options.log, class_options.log);
      class_options.folder = machine.drive_folder();
      files::UseClassFolder(class_options);
      if (!notice.empty()) {
        // Said in the window before a game is played (a game started from the menu has no
        // terminal); the program runs as usual after a key.
        machine.WriteTextScreen(
            ForTextScreen("kalku3: " + notice + "\n\n" + messages::Tr("Press a key to go on.") + "\n"));
        host.ShowEnd();
      }
      code = host.Run();
      files::FinishClassFolder();  // the games no save took, however the program ended
      if (host.window_failed()) {
        code = sdlhost::kExitNoWindow;
      } else if (machine.EndIsToBeRead(code)) {
        host.ShowEnd();  // Change 19
      }
    }
    lost = host.display_lost();
  }
  // With the X connection lost, SDL's own end would only make calls on it.
  if (!lost) SDL_Quit();
  return code;
}
