// The hosts' own messages in the reader's language: Hungarian where the system's language is
// Hungarian, English otherwise. The English text is the key (gettext's way): each message is
// written in English at its call site as Tr("..."), and po/hu.po, which a translator edits,
// gives its Hungarian; the build compiles it with msgfmt into the program. The game's own
// texts are not here: they are the game's, in code page 437, whatever the language.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <initializer_list>
#include <string>
#include <string_view>

namespace messages {

enum class Language { kEnglish, kHungarian };

// The language of the messages by the locale's variables, as gettext reads them: the first
// set of LC_ALL, LC_MESSAGES and LANG names the locale; "C" or "POSIX" (or none) is English;
// else LANGUAGE, a colon-separated list, when set, else the locale's own language. A
// language is Hungarian when it is "hu" ("hu", "hu_HU", "hu_HU.UTF-8", "hu@..."). Any of
// the arguments may be null.
Language LanguageOfLocale(const char* lc_all, const char* lc_messages, const char* lang, const char* language);

// LanguageOfLocale of this process's environment.
Language LanguageFromEnvironment();

// The language Tr answers in, from now on (English until it is set).
void Use(Language language);
Language InUse();

// The message in the language in use: its translation, or the English text itself when it
// has none. The result lives as long as the program.
const char* Tr(const char* english);

// The pattern with {1}, {2}, ... replaced by the arguments, in whatever order the pattern
// (a translation may reorder them) names them. "{{" is a lone "{".
std::string Format(std::string_view pattern, std::initializer_list<std::string_view> args);

// The system's English words for an error (strerror's in the C locale), in the language in
// use.
std::string Reason(int errno_value);

}  // namespace messages

namespace messages {

// Marks a message for the catalogue where it is defined (a table's row), to be given to Tr
// where it is shown.
constexpr const char* N_(const char* english) { return english; }

}  // namespace messages
