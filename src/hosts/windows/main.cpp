// kalku3.exe: the program in a Win32 window. The virtual PC runs in real time; the host is an
// event loop that steps it (the program runs on a stack of its own, machine/program_stack.h),
// so that a Windows logout can step it through its shutdown (and save the list) before the
// window answers.
// SPDX-License-Identifier: GPL-3.0-or-later
#include <windows.h>
// (After windows.h, which they build on.)
#include <mmsystem.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "files/class_folder.h"
#include "hosts/windows/folders.h"
#include "hosts/windows/messages.h"
#include "hosts/windows/options.h"
#include "hosts/windows/window.h"
#include "machine/host.h"
#include "machine/text.h"
#include "messages/messages.h"

namespace {

// While the program runs without waiting, the window's messages are taken this often...
constexpr uint64_t kPumpClocks = pc::MsToClocks(2);
// ...and a changed picture is shown at most this often (a 60 Hz frame). A waiting program's
// picture shows at once.
constexpr uint64_t kFrameClocks = pc::kPitHz / 60;
// A wait shorter than this is not slept: the clock runs ahead to its end instead (and then
// holds still until the real clock has caught up), so a key's second byte, due a millisecond
// after its first, costs no wake-up of its own.
constexpr uint64_t kRunAheadClocks = pc::MsToClocks(2);
// The longest sleep without a window; the machine asks again if nothing happened. A wait for
// the window's messages has no such bound: any message, one that Windows sends at the
// session's end included, ends it, so a program with nothing due (the title menu) sleeps
// until then.
constexpr DWORD kLongestWaitMs = 1000;
// A wait for messages longer than this waits for a message alone.
constexpr uint64_t kLongestTimedWaitClocks = pc::MsToClocks(3600u * 1000u);

class WinHost final : public pc::Host, public winhost::WindowEvents {
 public:
  WinHost(bool integer, bool full_screen) : window_(integer, full_screen) {
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    freq_ = static_cast<uint64_t>(f.QuadPart);
    start_ = static_cast<uint64_t>(c.QuadPart);
  }

  // The PC this window shows.
  pc::Machine& machine() { return machine_; }

  // The event loop: steps the PC; while the program runs, takes the window's messages and
  // shows a changed picture every kPumpClocks; while it waits, waits for messages (Idle)
  // until its next event is due. Runs the program to its end; its exit code, or the host's
  // when the window failed.
  int Run() {
    try {
      RunProgram();
    } catch (const std::bad_alloc&) {
      // The system gave no stack (a fiber) for the program to run on.
      winhost::Say("kalku3: " + messages::Format(messages::Tr("cannot start the program (no fiber: {1})"),
                                                 {std::to_string(GetLastError())}),
                   true);
      return winhost::kExitNoWindow;
    }
    FlushText();
    if (window_failed_) return winhost::kExitNoWindow;
    ShowAbnormalEnd();
    window_.Close();
    return code_;
  }

  uint64_t Advance() override { return Now(); }

  uint64_t Idle(uint64_t deadline) override {
    FlushText();
    uint64_t now = Now();
    if (!ending_ && window_.open()) {
      PresentIfChanged();
      if (Pump() > 0) return Now();  // the program looks at what came before it waits
    }
    const uint64_t real = RealNow();
    if (deadline <= std::max(real, ahead_)) return Now();
    if (deadline - real < kRunAheadClocks) {
      ahead_ = deadline;
      return deadline;
    }
    // In whole milliseconds, rounded up, so that the deadline has passed.
    const uint64_t left = deadline - real;
    const uint64_t ms = std::min(left, kLongestTimedWaitClocks) * 1000 / pc::kPitHz + 1;
    if (ending_ || !window_.open()) {
      // No messages to wait for (or none to be taken while the session ends).
      Sleep(static_cast<DWORD>(std::min<uint64_t>(ms, kLongestWaitMs)));
    } else if (MsgWaitForMultipleObjectsEx(0, nullptr,
                                           left > kLongestTimedWaitClocks ? INFINITE : static_cast<DWORD>(ms),
                                           QS_ALLINPUT, MWMO_INPUTAVAILABLE) == WAIT_OBJECT_0) {
      Pump();
    }
    now = Now();
    return now;
  }

  void VideoMode(bool graphics) override {
    if (!graphics) {
      window_.Show(false);
      return;
    }
    if (!window_.Open(this)) {
      window_failed_ = true;
      winhost::Say("kalku3: " + messages::Format(messages::Tr("cannot open the window (error {1})"),
                                                 {std::to_string(GetLastError())}),
                   true);
      machine_.RequestClose();
    }
  }

  void TextOut(uint8_t byte) override {
    if (byte == 10) {
      line_ += '\n';
      screen_text_ += line_;
      text_ += line_;
      line_.clear();
      return;
    }
    cp437::AppendUtf8(line_, cp437::ToCodePoint(byte));
  }

  // ---- What the window says ----
  void OnKeyDown(pc::Key key, int ch) override {
    if (finished_) {
      dismissed_ = true;
      return;
    }
    machine_.KeyDown(Now(), key, ch);
  }
  void OnKeyUp(pc::Key key) override {
    if (!finished_) machine_.KeyUp(Now(), key);
  }
  void OnTypedChar(uint8_t byte) override {
    if (!finished_) machine_.TypeChar(Now(), byte);
  }
  void OnLostKeyboard() override {
    if (!finished_) machine_.ReleaseAllKeys(Now());
  }
  void OnClose() override {
    if (finished_) {
      dismissed_ = true;
      return;
    }
    machine_.RequestClose();
  }
  void OnEndSession() override {
    if (finished_) return;
    // The program ends as when its window is closed, and runs its shutdown to the end here:
    // Windows may end the process as soon as this message is answered. (A message that comes
    // while the program itself is in a call to the host, opening its window, is answered when
    // that call returns; the loop then runs the shutdown unpumped.)
    ending_ = true;
    machine_.RequestClose();
    if (!stepping_) RunProgram();
    FlushText();  // the banner too is out before Windows may end the process
  }

 private:
  // Steps the program until it ends; with ending_, its waits only sleep.
  void RunProgram() {
    uint64_t now = Now();
    while (!finished_) {
      stepping_ = true;
      const pc::Machine::Step step = machine_.RunFor(now, ending_ ? UINT64_MAX : next_pump_);
      stepping_ = false;
      if (step.kind == pc::Machine::Step::kEnded) {
        code_ = step.exit_code;
        files::FinishClassFolder();  // the games no save took, however the program ended
        finished_ = true;
      } else if (step.kind == pc::Machine::Step::kWaiting) {
        now = Idle(step.until);
      } else {
        const uint64_t at = Now();
        Pump();
        if (at - last_present_ >= kFrameClocks) PresentIfChanged();
        now = Now();
      }
    }
  }

  // The host's clock: the real one, or a time it has run ahead to, whichever is later.
  uint64_t Now() const { return std::max(RealNow(), ahead_); }
  uint64_t RealNow() const {
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    const uint64_t ticks = static_cast<uint64_t>(c.QuadPart) - start_;
    return ticks / freq_ * pc::kPitHz + ticks % freq_ * pc::kPitHz / freq_;
  }

  // The window's messages. How many there were.
  int Pump() {
    next_pump_ = Now() + kPumpClocks;
    if (ending_ || !window_.open()) return 0;
    return window_.Pump();
  }

  void PresentIfChanged() {
    if (!window_.open()) return;
    const pc::Frame frame = machine_.TakeFrame();
    if (frame.dirty.empty() && !window_.needs_redraw()) return;
    window_.Present(frame);
    last_present_ = Now();
  }

  void FlushText() {
    if (text_.empty()) return;
    winhost::WriteOutput(text_);
    text_.clear();
  }

  // After an end the pupil must read (a run-time error, a start-up failure, a failed save),
  // what the PC shows last stays before the pupil: in the window until a key or its close,
  // or in a message box when the program never had a window.
  void ShowAbnormalEnd() {
    screen_text_ += line_;
    if (!line_.empty()) winhost::WriteOutput(line_ + "\n");
    if (!machine_.EndIsToBeRead(code_)) return;
    if (!window_.open()) {
      if (!winhost::HasOutput() && !screen_text_.empty()) winhost::ShowMessage(screen_text_, true);
      return;
    }
    window_.Show(true);
    while (!dismissed_) {
      const pc::Frame frame = machine_.TakeFrame();
      if (!frame.dirty.empty() || window_.needs_redraw()) window_.Present(frame);
      MsgWaitForMultipleObjectsEx(0, nullptr, 100, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
      window_.Pump();
    }
  }

  pc::Machine machine_{*this};
  winhost::Window window_;
  bool stepping_ = false;   // the program runs (or is in a call to the host)
  bool finished_ = false;   // the program has ended
  bool ending_ = false;     // Windows ends the session: the program runs to its end unpumped
  bool dismissed_ = false;  // after an abnormal end: the pupil closed what it showed
  bool window_failed_ = false;
  int code_ = 0;
  uint64_t freq_ = 1, start_ = 0;
  uint64_t ahead_ = 0;
  uint64_t next_pump_ = 0, last_present_ = 0;
  std::string line_;         // the text screen's line being written
  std::string text_;         // whole lines not yet written to the output
  std::string screen_text_;  // every line the text screen showed, for an abnormal end
};

std::vector<std::wstring> Arguments() {
  std::vector<std::wstring> args;
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  for (int i = 1; argv != nullptr && i < argc; ++i) args.emplace_back(argv[i]);
  if (argv != nullptr) LocalFree(argv);
  return args;
}

}  // namespace

int main() {
  // The messages in the user's language of the Windows interface.
  messages::Use(PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_HUNGARIAN ? messages::Language::kHungarian
                                                                            : messages::Language::kEnglish);
  winhost::AttachOutput();
  const winhost::CommandLine line = winhost::ParseCommandLine(Arguments());
  if (line.action == winhost::Action::kExit) {
    winhost::Say(line.error, true);
    return winhost::kExitCommandLine;
  }
  if (line.action == winhost::Action::kVersion) {
    winhost::Say(winhost::VersionText(), false);
    return 0;
  }
  const std::wstring program_folder = winhost::ProgramFolder();
  winhost::Folder folder;
  std::string error;
  const bool chosen = winhost::ChooseFolder(line.options.dir, program_folder, folder, error);
  if (line.action == winhost::Action::kHelp) {
    const std::string folder_now = chosen ? winhost::Utf8(folder.path) : error;
    if (winhost::HasOutput()) {
      winhost::WriteOutput(winhost::HelpText(folder_now));
    } else {
      winhost::ShowText(winhost::HelpText(folder_now));
    }
    return 0;
  }
  if (chosen) error = winhost::PrepareFolder(folder, program_folder);
  if (error.empty()) {
    const std::string why = pc::DriveFolderProblem(winhost::Utf8(folder.path));
    if (!why.empty())
      error = messages::Format(messages::Tr("cannot work in the folder {1}: {2}"), {winhost::Utf8(folder.path), why});
  }
  if (!error.empty()) {
    winhost::Say("kalku3: " + error, true);
    return winhost::kExitFolder;
  }
  if (folder.program_folder_read_only &&
      GetFileAttributesW((program_folder + L"\\kalku3.dat").c_str()) != INVALID_FILE_ATTRIBUTES)
    winhost::Say("kalku3: " + messages::Format(messages::Tr("the folder of kalku3.exe, {1}, cannot be written: this "
                                                            "computer keeps its list in {2} (give a class folder "
                                                            "with --dir FOLDER)"),
                                               {winhost::Utf8(program_folder), winhost::Utf8(folder.path)}),
                 false);
  // A file of the folder the program cannot use is said before a game is played; the
  // program then runs as usual.
  if (const std::string unusable = winhost::UnusableFile(folder.path); !unusable.empty())
    winhost::Say("kalku3: " + unusable, false);
  // The PC's waits are a millisecond or two (a key's bytes): the system's timer must be as fine.
  timeBeginPeriod(1);
  // The log setting: --log, else the one the installer was given (kalku3.ini beside the exe).
  files::ClassFolderOptions class_options;
  bool installed = false;
  const std::string log_setting = line.options.log.empty()
                                      ? winhost::Utf8(winhost::InstalledSetting(program_folder, L"log", installed))
                                      : line.options.log;
  // A setting the program does not know keeps no log rather than one the class did not want.
  if (!log_setting.empty() && !files::ParseLogSetting(log_setting, class_options.log))
    class_options.log = files::LogSetting::kOff;
  class_options.folder = winhost::Utf8(folder.path);
  files::UseClassFolder(class_options);
  int code;
  {
    WinHost host(line.options.integer, line.options.full_screen);
    host.machine().SetDriveFolder(winhost::Utf8(folder.path));
    code = host.Run();
  }
  timeEndPeriod(1);
  return code;
}
