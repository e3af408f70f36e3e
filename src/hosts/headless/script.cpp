// The key script language: one command a line, '#' starts a comment.
//   down KEY / up KEY       a key's make or break code
//   press KEY [KEY ...]     each key: down, 60 ms, up, 60 ms
//   type TEXT               the rest of the line typed key by key, like press
//   wait MS                 the program runs MS milliseconds
//   shot FILE.png           the graphics screen as an indexed PNG
//   break                   Ctrl-Break;  quit: the host's close request
//   cpu N                   wait-loop passes a millisecond; only before everything else
// SPDX-License-Identifier: GPL-3.0-or-later
#include "hosts/headless/script.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "machine/text.h"

// A script's bytes are read as they are: on Windows the file is opened in binary mode, where
// a text mode would drop its carriage returns and stop at a Ctrl-Z.
#ifdef _WIN32
constexpr int kScriptOpenFlags = O_RDONLY | O_BINARY;
#else
constexpr int kScriptOpenFlags = O_RDONLY | O_CLOEXEC;
#endif

namespace headless {

namespace {

constexpr uint64_t kPressMs = 60;
// The bounds of a script's work: a wait of at most a virtual day, the whole script at most a
// virtual week (a day of a game costs the runner about a second and a half).
constexpr uint64_t kMaxWaitMs = 24ull * 60 * 60 * 1000;
constexpr uint64_t kMaxScriptMs = 7 * kMaxWaitMs;
using namespace pc::keys;

// A script's memory: its key events (about 56 bytes each) at most a million, some 2,000
// hours of typing. A 4 MiB line of text would otherwise take half a gigabyte.
constexpr std::size_t kMaxActions = 1000000;

struct NamedKey {
  const char* name;
  pc::Key key;
};

constexpr NamedKey kNamedKeys[] = {
    {"Esc", kEsc},       {"Enter", kEnter},   {"Space", kSpace},     {"Backspace", kBackspace}, {"Tab", kTab},
    {"Minus", kMinus},   {"Equals", kEquals}, {"LShift", kLShift},   {"RShift", kRShift},       {"LCtrl", kLCtrl},
    {"RCtrl", kRCtrl},   {"LAlt", kLAlt},     {"RAlt", kRAlt},       {"CapsLock", kCapsLock},   {"NumLock", kNumLock},
    {"F11", kF11},       {"F12", kF12},       {"Up", kUp},           {"Down", kDown},           {"Left", kLeft},
    {"Right", kRight},   {"Home", kHome},     {"End", kEnd},         {"PgUp", kPgUp},           {"PgDn", kPgDn},
    {"Insert", kInsert}, {"Delete", kDelete}, {"KpEnter", kKpEnter}, {"KpPlus", kKpPlus},       {"KpMinus", kKpMinus},
    {"Pause", kPause},
};

bool EqualsIgnoringCase(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return i == a.size() && b[i] == 0;
}

// Where a US keyboard has an ASCII character: the key and whether Shift is needed.
bool UsKeyOf(char c, pc::Key& key, bool& shift) {
  static constexpr char kPlain[] =
      "\0\0"
      "1234567890-="
      "\0\0"
      "qwertyuiop[]"
      "\0\0"
      "asdfghjkl;'`"
      "\0"
      "\\zxcvbnm,./";
  static constexpr char kShifted[] =
      "\0\0"
      "!@#$%^&*()_+"
      "\0\0"
      "QWERTYUIOP{}"
      "\0\0"
      "ASDFGHJKL:\"~"
      "\0"
      "|ZXCVBNM<>?";
  if (c == ' ') {
    key = kSpace;
    shift = false;
    return true;
  }
  for (int scan = 2; scan < static_cast<int>(sizeof kPlain) - 1; ++scan) {
    if (kPlain[scan] != 0 && kPlain[scan] == c) {
      key = static_cast<pc::Key>(scan);
      shift = false;
      return true;
    }
    if (kShifted[scan] != 0 && kShifted[scan] == c) {
      key = static_cast<pc::Key>(scan);
      shift = true;
      return true;
    }
  }
  return false;
}

// Where the Hungarian layout has a letter beyond ASCII, by its CWI-2 byte.
bool HungarianKeyOf(uint8_t byte, pc::Key& key, bool& shift) {
  struct Place {
    uint8_t byte;
    pc::Key key;
    bool shift;
  };
  static constexpr Place kPlaces[] = {
      {0x94, Digit('0'), false},    {0x99, Digit('0'), true},     // ö Ö
      {0x81, kMinus, false},        {0x9A, kMinus, true},         // ü Ü
      {0xA2, kEquals, false},       {0x95, kEquals, true},        // ó Ó
      {0x93, kLeftBracket, false},  {0xA7, kLeftBracket, true},   // ő Ő
      {0xA3, kRightBracket, false}, {0x97, kRightBracket, true},  // ú Ú
      {0x82, kSemicolon, false},    {0x90, kSemicolon, true},     // é É
      {0xA0, kApostrophe, false},   {0x8F, kApostrophe, true},    // á Á
      {0x96, kBackslash, false},    {0x98, kBackslash, true},     // ű Ű
      {0xA1, kKey102, false},       {0x8D, kKey102, true},        // í Í
  };
  for (const Place& p : kPlaces) {
    if (p.byte == byte) {
      key = p.key;
      shift = p.shift;
      return true;
    }
  }
  return false;
}

}  // namespace

// The actions of the lines parsed so far, and the virtual time they have reached.
class ScriptParser::Builder {
 public:
  explicit Builder(Script& s) : s_(s) {}
  void Down(pc::Key key, int ch = pc::kNoChar) { Add({Action::kDown, t_, key, ch, {}}); }
  void Up(pc::Key key) { Add({Action::kUp, t_, key, pc::kNoChar, {}}); }
  void Wait(uint64_t ms) { t_ += ms; }
  uint64_t Now() const { return t_; }
  void Press(pc::Key key, int ch = pc::kNoChar) {
    Down(key, ch);
    Wait(kPressMs);
    Up(key);
    Wait(kPressMs);
  }
  void PressShifted(pc::Key key, bool shift, int ch = pc::kNoChar) {
    if (!shift) return Press(key, ch);
    Down(kLShift);
    Down(key, ch);
    Wait(kPressMs);
    Up(key);
    Up(kLShift);
    Wait(kPressMs);
  }
  // A character without a key: typed at once, as Alt and its code on the keypad, in the time
  // that typing it by hand takes (Alt down, each digit pressed, Alt up).
  void Char(uint8_t byte) {
    Add({Action::kChar, t_, 0, byte, {}});
    Wait(kPressMs * (2 + 2 * std::to_string(byte).size()));
  }
  void Other(Action::Kind kind, std::string file = {}) { Add({kind, t_, 0, pc::kNoChar, std::move(file)}); }
  std::size_t count() const { return count_; }  // every action made, taken or not

 private:
  void Add(Action a) {
    s_.actions.push_back(std::move(a));
    ++count_;
  }
  Script& s_;
  uint64_t t_ = 0;
  std::size_t count_ = 0;
};

namespace {

// Types one character: ASCII on its US key, a Hungarian letter on its key with the
// national driver's byte, any other byte of CWI-2 as Alt and its code on the keypad.
bool TypeChar(ScriptParser::Builder& b, char32_t cp, std::string& why) {
  const int byte = cwi2::TypedByte(cp);
  if (byte < 0) {
    why = "a character that has no CWI-2 byte";
    return false;
  }
  pc::Key key;
  bool shift;
  if (byte < 0x80 && UsKeyOf(static_cast<char>(byte), key, shift)) {
    b.PressShifted(key, shift);
  } else if (HungarianKeyOf(static_cast<uint8_t>(byte), key, shift)) {
    b.PressShifted(key, shift, byte);
  } else {
    b.Char(static_cast<uint8_t>(byte));
  }
  return true;
}

bool ParseNumber(const std::string& word, uint64_t& value) {
  if (word.empty() || word.size() > 12) return false;
  for (char c : word)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  value = std::strtoull(word.c_str(), nullptr, 10);
  return true;
}

}  // namespace

bool KeyByName(const std::string& name, pc::Key& key) {
  if (name.size() == 1 && (Letter(name[0]) != 0 || Digit(name[0]) != 0)) {
    key = Letter(name[0]) != 0 ? Letter(name[0]) : Digit(name[0]);
    return true;
  }
  if (name.size() == 3 && (name[0] == 'K' || name[0] == 'k') && (name[1] == 'p' || name[1] == 'P') &&
      std::isdigit(static_cast<unsigned char>(name[2]))) {
    key = kKeypadDigit[name[2] - '0'];
    return true;
  }
  if ((name.size() == 2 || name.size() == 3) && (name[0] == 'F' || name[0] == 'f')) {
    uint64_t n;
    if (ParseNumber(name.substr(1), n) && n >= 1 && n <= 10) {
      key = Function(static_cast<int>(n));
      return true;
    }
  }
  for (const NamedKey& k : kNamedKeys)
    if (EqualsIgnoringCase(name, k.name)) {
      key = k.key;
      return true;
    }
  return false;
}

ScriptParser::ScriptParser(Script& script) : script_(script), b_(new Builder(script)) {}

ScriptParser::~ScriptParser() { delete b_; }

bool ScriptParser::Line(std::string raw, std::string& error) {
  static const std::string kTooMany = "the script has more than a million key events";
  Script& script = script_;
  Builder& b = *b_;
  const int number = ++number_;
  {
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    auto fail = [&](const std::string& what) {
      error = "line " + std::to_string(number) + ": " + what;
      return false;
    };
    std::istringstream words(raw);
    std::string command;
    words >> command;
    if (command.empty() || command[0] == '#') return true;
    if (command == "type") {
      // The text is the rest of the line after one space, '#' included.
      const std::size_t at = raw.find("type") + 4;
      const std::string typed = at < raw.size() ? raw.substr(at + 1) : std::string();
      std::string why;
      std::size_t i = 0;
      while (i < typed.size()) {
        if (!TypeChar(b, cp437::DecodeUtf8(typed, i), why)) return fail("type: " + why);
        if (b.count() > kMaxActions) return fail(kTooMany);
      }
      started_ = true;
      if (b.Now() > kMaxScriptMs) return fail("the script runs longer than a virtual week");
      return true;
    }
    std::vector<std::string> args;
    for (std::string w; words >> w;) {
      if (w[0] == '#') break;
      args.push_back(w);
    }
    auto key_arg = [&](const std::string& name, pc::Key& key) {
      if (KeyByName(name, key)) return true;
      error = "line " + std::to_string(number) + ": unknown key '" + Shown(name) + "'";
      return false;
    };
    if (command == "down" || command == "up") {
      if (args.size() != 1) return fail(command + " takes one key");
      pc::Key key;
      if (!key_arg(args[0], key)) return false;
      command == "down" ? b.Down(key) : b.Up(key);
    } else if (command == "press") {
      if (args.empty()) return fail("press takes one or more keys");
      for (const std::string& name : args) {
        pc::Key key;
        if (!key_arg(name, key)) return false;
        b.Press(key);
        if (b.count() > kMaxActions) return fail(kTooMany);
      }
    } else if (command == "wait") {
      uint64_t ms;
      if (args.size() != 1 || !ParseNumber(args[0], ms) || ms > kMaxWaitMs)
        return fail("wait takes a number of milliseconds, 0 to " + std::to_string(kMaxWaitMs) + " (a day)");
      b.Wait(ms);
    } else if (command == "shot") {
      if (args.size() != 1) return fail("shot takes one file name");
      b.Other(Action::kShot, args[0]);
    } else if (command == "break") {
      if (!args.empty()) return fail("break takes nothing");
      b.Down(kLCtrl);
      b.Wait(kPressMs);
      b.Press(pc::kPauseKey);
      b.Up(kLCtrl);
      b.Wait(kPressMs);
    } else if (command == "quit") {
      if (!args.empty()) return fail("quit takes nothing");
      b.Other(Action::kQuit);
    } else if (command == "cpu") {
      uint64_t n;
      if (started_) return fail("cpu must come before every other command");
      // The console counts one tick's passes in 32 bits: up to 78 million passes a millisecond.
      if (args.size() != 1 || !ParseNumber(args[0], n) || n < 1 || n > 78000000)
        return fail("cpu takes a number of wait-loop passes a millisecond, 1 to 78000000");
      script.cpu_passes_per_ms = static_cast<uint32_t>(n);
      return true;
    } else {
      return fail("unknown command '" + Shown(command) + "'");
    }
    started_ = true;
    if (b.Now() > kMaxScriptMs) return fail("the script runs longer than a virtual week");
    if (b.count() > kMaxActions) return fail(kTooMany);
  }
  return true;
}

void ScriptParser::End() { b_->Other(Action::kEnd); }

bool ParseScript(const std::string& text, Script& script, std::string& error) {
  script = Script();
  ScriptParser parser(script);
  std::istringstream in(text);
  for (std::string raw; std::getline(in, raw);)
    if (!parser.Line(std::move(raw), error)) return false;
  parser.End();
  return true;
}

std::string Shown(const std::string& text, std::size_t limit) {
  std::string out;
  std::size_t shown = 0, i = 0;
  auto escape = [&](unsigned char byte) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
  };
  while (i < text.size() && shown < limit) {
    const auto byte = static_cast<unsigned char>(text[i]);
    ++shown;
    if (byte >= 0x20 && byte < 0x7F) {
      out += text[i++];
      continue;
    }
    if (byte < 0x80) {  // a control byte, DEL included
      escape(byte);
      ++i;
      continue;
    }
    // A whole UTF-8 character passes unless it is a control one (U+0080..U+009F).
    std::size_t at = i;
    const char32_t cp = cp437::DecodeUtf8(text, at);
    const std::string bytes = text.substr(i, at - i);
    std::string again;
    cp437::AppendUtf8(again, cp);
    if (again == bytes && cp >= 0xA0) {
      out += bytes;
      i = at;
    } else {
      escape(byte);
      ++i;
    }
  }
  if (i < text.size()) out += "...";
  return out;
}

ScriptStream::ScriptStream() = default;

ScriptStream::~ScriptStream() {
  delete parser_;
  if (file_ != nullptr) std::fclose(file_);
}

bool ScriptStream::ReadLine(std::string& line) {
  line.clear();
  int c = std::getc(file_);
  if (c == EOF) return false;
  for (; c != EOF && c != '\n'; c = std::getc(file_)) line += static_cast<char>(c);
  return true;
}

bool ScriptStream::Open(const std::string& name, std::string& read_error, std::string& parse_error) {
  const bool standard_input = name == "-";
  const int fd = standard_input ? 0 : ::open(name.c_str(), kScriptOpenFlags);
  const std::string shown = standard_input ? "standard input" : Shown(name);
  if (fd < 0) {
    read_error = "cannot read " + shown + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    if (!standard_input) ::close(fd);
    read_error = shown + " is a folder, not a script";
    return false;
  }
  if (standard_input) {
    file_ = std::tmpfile();  // read twice: checked, then played
    if (file_ == nullptr) {
      read_error = "cannot read " + shown + ": " + std::strerror(errno);
      return false;
    }
  } else {
    file_ = ::fdopen(fd, "rb");
    if (file_ == nullptr) {
      read_error = "cannot read " + shown + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
  }
  // The check: every line parsed (its actions let go of at once) and every byte counted, up
  // to one past the largest script.
  std::size_t bytes = 0;
  char buffer[65536];
  std::string text_error;
  {
    Script checked;
    ScriptParser parser(checked);
    std::string line;
    bool parsing = true;
    auto take = [&](const char* data, std::size_t n) {
      for (std::size_t i = 0; i < n; ++i) {
        if (data[i] != '\n') {
          line += data[i];
          continue;
        }
        if (parsing && !parser.Line(std::move(line), text_error)) parsing = false;
        line.clear();
        checked.actions.clear();
      }
    };
    for (;;) {
      ssize_t n;
      if (standard_input) {
        n = ::read(0, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
      } else {
        n = static_cast<ssize_t>(std::fread(buffer, 1, sizeof buffer, file_));
        if (n == 0 && std::ferror(file_)) n = -1;
      }
      if (n < 0) {
        read_error = "cannot read " + shown + ": " + std::strerror(errno);
        return false;
      }
      if (n == 0) break;
      if (bytes + static_cast<std::size_t>(n) > kMaxScriptBytes) {
        read_error =
            shown + " is longer than a script may be (" + std::to_string(kMaxScriptBytes / (1024 * 1024)) + " MiB)";
        return false;
      }
      bytes += static_cast<std::size_t>(n);
      if (standard_input && std::fwrite(buffer, 1, static_cast<std::size_t>(n), file_) != static_cast<std::size_t>(n)) {
        read_error = "cannot read " + shown + ": " + std::strerror(errno);
        return false;
      }
      take(buffer, static_cast<std::size_t>(n));
    }
    if (parsing && !line.empty() && !parser.Line(std::move(line), text_error)) parsing = false;
    if (!parsing) {
      parse_error = text_error;
      return false;
    }
    cpu_passes_per_ms_ = checked.cpu_passes_per_ms;
  }
  std::rewind(file_);
  parser_ = new ScriptParser(script_);
  return true;
}

bool ScriptStream::Next(Action& action) {
  while (next_ >= script_.actions.size()) {
    if (ended_) return false;
    script_.actions.clear();
    next_ = 0;
    std::string line, ignored;
    if (ReadLine(line)) {
      parser_->Line(std::move(line), ignored);  // checked as it opened
    } else {
      parser_->End();
      ended_ = true;
    }
  }
  action = std::move(script_.actions[next_++]);
  return true;
}

}  // namespace headless
