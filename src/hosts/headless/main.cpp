// kalku3-headless [--writer ID] [--log=on|no-full-name|off] SCRIPT: runs the program in the
// current directory (a class folder, files/class_folder.h) against a key script in virtual
// time, writing screenshots where the script asks; ends with the program's exit code, or 124
// when the script runs out first.
// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef _WIN32
#include <sys/resource.h>
#endif
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "files/class_folder.h"
#include "hosts/headless/png.h"
#include "hosts/headless/script.h"
#include "hosts/headless/virtual_host.h"
#include "machine/host.h"
#include "machine/text.h"
#include "messages/messages.h"

namespace {

// The script ran out while the program was still running.
struct ScriptExhausted {};

// The script's actions on the virtual clock; the text screen goes to standard output.
class HeadlessHost final : public headless::VirtualHost {
 public:
  // The script's actions come one at a time: each schedules the next when it has run, so a
  // long script costs the host no more than a short one.
  explicit HeadlessHost(headless::ScriptStream& script) : script_(script) { ScheduleNext(); }

  void TextScreenByte(uint8_t byte) override { pc::Host::TextScreenByte(byte); }
  void TextOut(uint8_t byte) override {
    if (byte == 10) {
      std::fputc('\n', stdout);
      return;
    }
    std::string utf8;
    cp437::AppendUtf8(utf8, cp437::ToCodePoint(byte));
    std::fputs(utf8.c_str(), stdout);
  }

 private:
  void ScheduleNext() {
    headless::Action a;
    if (!script_.Next(a)) return;
    const uint64_t at = pc::MsToClocks(a.time_ms);
    At(at, [this, a = std::move(a)] {
      ScheduleNext();
      Play(a);
    });
  }

  void Play(const headless::Action& a) {
    switch (a.kind) {
      case headless::Action::kDown: machine().KeyDown(now(), a.key, a.ch); break;
      case headless::Action::kUp: machine().KeyUp(now(), a.key); break;
      case headless::Action::kChar: machine().TypeChar(now(), static_cast<uint8_t>(a.ch)); break;
      case headless::Action::kShot: {
        const pc::Frame frame = machine().TakeFrame();
        if (!frame.graphics) {
          std::fprintf(
              stderr, "kalku3-headless: %s\n",
              messages::Format(messages::Tr("{1} not written: the screen is in text mode"), {headless::Shown(a.file)})
                  .c_str());
        } else if (!headless::WritePng(frame, a.file)) {
          std::fprintf(stderr, "kalku3-headless: %s\n",
                       messages::Format(messages::Tr("cannot write {1}"), {headless::Shown(a.file)}).c_str());
        }
        break;
      }
      case headless::Action::kQuit: machine().RequestClose(); break;
      case headless::Action::kEnd: throw ScriptExhausted{};
    }
  }

  headless::ScriptStream& script_;
};

// Faults for tests, named in KALKU3_FAULTS (comma-separated): registerdriver, registerfont,
// initgraph, diskfailure, diskfull=N (the disk takes N more bytes).
void ApplyFaults(pc::FaultPlan& faults) {
  const char* env = std::getenv("KALKU3_FAULTS");
  if (env == nullptr) return;
  std::stringstream list(env);
  for (std::string item; std::getline(list, item, ',');) {
    if (item == "registerdriver") faults.register_driver = true;
    else if (item == "registerfont") faults.register_font = true;
    else if (item == "initgraph") faults.graphics_init = true;
    else if (item == "diskfailure") faults.disk_failure = true;
    else if (item.rfind("diskfull=", 0) == 0) faults.disk_write_budget = std::atol(item.c_str() + 9);
  }
}

#ifndef _WIN32
// A script's run time is bounded by its virtual week and its million key events: seconds of
// processor time. Should a runner still take more (a slow machine, a fault), it ends with a
// clear line instead of running on; a lower limit already set (a test's, a shell's) stays.
constexpr rlim_t kMaxProcessorSeconds = 600;

void OnProcessorLimit(int) {
  static const char kLine[] = "kalku3-headless: the script ran longer than its processor time allows\n";
  (void)!::write(2, kLine, sizeof kLine - 1);
  ::_exit(2);
}

void BoundProcessorTime() {
  struct sigaction sa {};
  sa.sa_handler = OnProcessorLimit;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGXCPU, &sa, nullptr);
  rlimit limit{};
  if (getrlimit(RLIMIT_CPU, &limit) != 0) return;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > kMaxProcessorSeconds) {
    limit.rlim_cur = kMaxProcessorSeconds;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < limit.rlim_cur) limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_CPU, &limit);
  }
}
#else
// Windows has no processor-time limit to set: the script's own bounds hold.
void BoundProcessorTime() {}
#endif

constexpr const char* kUsage = messages::N_(
    "usage: kalku3-headless [--writer ID] [--log=on|no-full-name|off] SCRIPT   (SCRIPT a file, or - for standard "
    "input)");

// The options before the script: the writer id the class folder's files are written under
// (by default the machine's name and the login) and what the game log keeps.
bool ReadOptions(int argc, char** argv, files::ClassFolderOptions& options, const char*& script) {
  script = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--writer" && i + 1 < argc) {
      options.writer = argv[++i];
      if (!files::ValidWriterId(options.writer)) {
        std::fprintf(stderr, "kalku3-headless: %s\n",
                     messages::Tr("--writer takes [a-z0-9]+(-[a-z0-9]+)*, at most 48 characters"));
        return false;
      }
    } else if (arg.rfind("--log=", 0) == 0) {
      if (!files::ParseLogSetting(arg.substr(6), options.log)) {
        std::fprintf(stderr, "kalku3-headless: %s\n", messages::Tr("--log takes on, no-full-name or off"));
        return false;
      }
    } else if (script == nullptr && (arg == "-" || arg.rfind("--", 0) != 0)) {
      script = argv[i];
    } else {
      std::fprintf(stderr, "%s\n", messages::Tr(kUsage));
      return false;
    }
  }
  if (script == nullptr) std::fprintf(stderr, "%s\n", messages::Tr(kUsage));
  return script != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  messages::Use(messages::LanguageFromEnvironment());
  files::ClassFolderOptions options;
  const char* script_name = nullptr;
  if (!ReadOptions(argc, argv, options, script_name)) return 2;
    // A closed standard output (the runner piped into head) never changes what the program
    // does: its writes just fail.
#ifdef SIGPIPE
  std::signal(SIGPIPE, SIG_IGN);
#endif
  BoundProcessorTime();
  headless::ScriptStream script;
  std::string read_error, parse_error;
  if (!script.Open(script_name, read_error, parse_error)) {
    if (!read_error.empty()) {
      std::fprintf(stderr, "kalku3-headless: %s\n", read_error.c_str());
    } else {
      std::fprintf(stderr, "kalku3-headless: %s: %s\n", headless::Shown(script_name).c_str(), parse_error.c_str());
    }
    return 2;
  }
  HeadlessHost host(script);
  pc::FaultPlan faults;
  ApplyFaults(faults);
  files::UseClassFolder(options);
  pc::Machine& machine = host.PowerOn(script.cpu_passes_per_ms(), faults);
  int code;
  try {
    code = machine.Run();
  } catch (const ScriptExhausted&) {
    files::FinishClassFolder();
    std::fflush(stdout);
    std::fprintf(stderr, "kalku3-headless: %s\n", messages::Tr("the script ran out before the program ended"));
    return 124;
  }
  files::FinishClassFolder();
  std::fflush(stdout);
  return code;
}
