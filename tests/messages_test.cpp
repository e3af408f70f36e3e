// The hosts' messages: the language a locale names, the placeholders, and the Hungarian
// catalogue compiled from po/hu.po.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "messages/messages.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using messages::Language;

TEST(Messages, TheLocaleVariablesNameTheLanguageAsGettextReadsThem) {
  struct Case {
    const char *lc_all, *lc_messages, *lang, *language;
    Language want;
  };
  const Language en = Language::kEnglish, hu = Language::kHungarian;
  const Case cases[] = {
      {nullptr, nullptr, nullptr, nullptr, en},
      {nullptr, nullptr, "hu_HU.UTF-8", nullptr, hu},
      {nullptr, nullptr, "hu_HU", nullptr, hu},
      {nullptr, nullptr, "hu", nullptr, hu},
      {nullptr, nullptr, "hu_HU@euro", nullptr, hu},
      {nullptr, nullptr, "hun", nullptr, en},  // not "hu"
      {nullptr, nullptr, "en_GB.UTF-8", nullptr, en},
      {nullptr, nullptr, "C", nullptr, en},
      {nullptr, nullptr, "C.UTF-8", nullptr, en},
      {"", "", "hu_HU.UTF-8", "", hu},             // empty counts as unset
      {"C", nullptr, "hu_HU.UTF-8", nullptr, en},  // LC_ALL first
      {nullptr, "C", "hu_HU.UTF-8", nullptr, en},  // then LC_MESSAGES
      {nullptr, "hu_HU.UTF-8", "C", nullptr, hu},
      {"POSIX", nullptr, nullptr, "hu", en},              // LANGUAGE is not read in the C locale
      {nullptr, nullptr, "de_DE.UTF-8", "de:hu:en", hu},  // the first spoken language of the list
      {nullptr, nullptr, "hu_HU.UTF-8", "en_US:hu", en},
      {nullptr, nullptr, "hu_HU.UTF-8", "de", hu},  // none spoken: the locale's own
  };
  for (const Case& c : cases)
    EXPECT_EQ(messages::LanguageOfLocale(c.lc_all, c.lc_messages, c.lang, c.language), c.want)
        << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_messages ? c.lc_messages : "-") << " " << (c.lang ? c.lang : "-")
        << " " << (c.language ? c.language : "-");
}

TEST(Messages, FormatPutsTheArgumentsWhereThePatternNamesThem) {
  EXPECT_EQ(messages::Format("{1} needs a {2}", {"--dir", "FOLDER"}), "--dir needs a FOLDER");
  EXPECT_EQ(messages::Format("{2}, {1}, {2}", {"a", "b"}), "b, a, b");
  EXPECT_EQ(messages::Format("{{1} {3} {x}", {"a"}), "{1}  {x}");  // a missing argument is empty
  EXPECT_EQ(messages::Format("50 {1}", {"{2}"}), "50 {2}");        // an argument is not read again
}

TEST(Messages, TrAnswersInTheLanguageInUseAndFallsBackToEnglish) {
  messages::Use(Language::kHungarian);
  EXPECT_STREQ(messages::Tr("FOLDER"), "MAPPA");
  EXPECT_STREQ(messages::Tr("no such message in the catalogue"), "no such message in the catalogue");
  EXPECT_STREQ(messages::Tr(""), "");
  EXPECT_EQ(messages::Reason(ENOSPC), "betelt a lemez");
  messages::Use(Language::kEnglish);
  EXPECT_STREQ(messages::Tr("FOLDER"), "FOLDER");
  EXPECT_EQ(messages::Reason(ENOSPC), "No space left on device");
}

}  // namespace
