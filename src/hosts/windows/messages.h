// What the program says outside its window: text for the console that started it (when there
// is one) and, without one, a message box, so that no line is lost.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <string>

namespace winhost {

// Connects to a console or a redirected standard output, if the program has either: an
// output handle given by the caller (a pipe, a file), else the console of the process that
// started it (AttachConsole). True when there is somewhere to write.
bool AttachOutput();

// Writes UTF-8 text where AttachOutput found to write; nothing when it found nothing.
void WriteOutput(const std::string& utf8);

// True when AttachOutput found somewhere to write.
bool HasOutput();

// Shows the UTF-8 text in a message box with the program's title (an error icon when
// `error`), and waits until it is closed.
void ShowMessage(const std::string& utf8, bool error);

// Shows a longer UTF-8 text (--help) in a window of its own, in letters of one width so that
// its columns stay, as wide as its longest line; waits until it is closed (OK, Enter, Esc).
void ShowText(const std::string& utf8);

// Says `utf8` (one or more lines): on the output when there is one, else in a message box.
void Say(const std::string& utf8, bool error);

// UTF-8 to UTF-16 and back, for the Windows calls.
std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& wide);

}  // namespace winhost
