// The hosts' messages: the language, and the Hungarian catalogue compiled from po/hu.po.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "messages/messages.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace messages {

// msgfmt's compiled po/hu.po (a GNU .mo file), made into bytes by the build.
extern const unsigned char kHungarianCatalogue[];
extern const std::size_t kHungarianCatalogueSize;

namespace {

Language in_use = Language::kEnglish;

bool Set(const char* v) { return v != nullptr && *v != '\0'; }

// "hu", "hu_HU", "hu_HU.UTF-8", "hu@euro": the language part is "hu".
bool IsHungarian(std::string_view name) {
  const std::size_t end = name.find_first_of("_.@");
  return name.substr(0, end) == "hu";
}

// A catalogue in the .mo format: a header of 32-bit words (magic, revision, the count, the
// offsets of the two tables of (length, offset) pairs), the English texts sorted by their
// bytes, their translations in the same order.
class Catalogue {
 public:
  Catalogue(const unsigned char* bytes, std::size_t size) : bytes_(bytes), size_(size) {
    if (size_ < 28) return;
    const uint32_t magic = Word(0);
    if (magic == 0x950412deu) {
      swapped_ = false;
    } else if (magic == 0xde120495u) {
      swapped_ = true;
    } else {
      return;
    }
    count_ = Word(8);
    originals_ = Word(12);
    translations_ = Word(16);
    if (originals_ > size_ || translations_ > size_ || count_ > (size_ - originals_) / 8 ||
        count_ > (size_ - translations_) / 8)
      count_ = 0;
  }

  const char* Find(const char* english) const {
    const std::size_t n = std::strlen(english);
    uint32_t lo = 0, hi = count_;
    while (lo < hi) {
      const uint32_t mid = lo + (hi - lo) / 2;
      std::string_view key;
      if (!Text(originals_, mid, key)) return nullptr;
      const int order = key.compare(std::string_view(english, n));
      if (order == 0) {
        std::string_view said;
        if (!Text(translations_, mid, said) || said.empty()) return nullptr;
        return said.data();
      }
      if (order < 0) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return nullptr;
  }

 private:
  uint32_t Word(std::size_t at) const {
    uint32_t w = 0;
    std::memcpy(&w, bytes_ + at, 4);
    if (swapped_) w = (w >> 24) | ((w >> 8) & 0xff00u) | ((w << 8) & 0xff0000u) | (w << 24);
    return w;
  }
  // Entry i of the table at `table`: its text, which the file ends with a NUL.
  bool Text(uint32_t table, uint32_t i, std::string_view& out) const {
    const uint32_t length = Word(table + 8u * i), offset = Word(table + 8u * i + 4);
    if (offset > size_ || length >= size_ - offset || bytes_[offset + length] != 0) return false;
    out = std::string_view(reinterpret_cast<const char*>(bytes_ + offset), length);
    return true;
  }

  const unsigned char* bytes_;
  std::size_t size_;
  bool swapped_ = false;
  uint32_t count_ = 0, originals_ = 0, translations_ = 0;
};

const Catalogue& Hungarian() {
  static const Catalogue catalogue(kHungarianCatalogue, kHungarianCatalogueSize);
  return catalogue;
}

}  // namespace

Language LanguageOfLocale(const char* lc_all, const char* lc_messages, const char* lang, const char* language) {
  const char* locale = Set(lc_all) ? lc_all : Set(lc_messages) ? lc_messages : Set(lang) ? lang : nullptr;
  if (locale == nullptr || std::strcmp(locale, "C") == 0 || std::strcmp(locale, "POSIX") == 0 ||
      std::strncmp(locale, "C.", 2) == 0)
    return Language::kEnglish;
  if (Set(language)) {
    // The first language of the list that this program speaks: English is always spoken,
    // so the list decides by whichever of the two comes first.
    std::string_view list(language);
    while (!list.empty()) {
      const std::size_t colon = list.find(':');
      const std::string_view one = list.substr(0, colon);
      if (IsHungarian(one)) return Language::kHungarian;
      if (one.substr(0, one.find_first_of("_.@")) == "en") return Language::kEnglish;
      if (colon == std::string_view::npos) break;
      list.remove_prefix(colon + 1);
    }
  }
  return IsHungarian(locale) ? Language::kHungarian : Language::kEnglish;
}

Language LanguageFromEnvironment() {
  return LanguageOfLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"),
                          std::getenv("LANGUAGE"));
}

void Use(Language language) { in_use = language; }

Language InUse() { return in_use; }

const char* Tr(const char* english) {
  if (in_use != Language::kHungarian || *english == '\0') return english;
  const char* said = Hungarian().Find(english);
  return said != nullptr ? said : english;
}

std::string Format(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(pattern.size() + 64);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '{' && i + 1 < pattern.size() && pattern[i + 1] == '{') {
      out += '{';
      ++i;
      continue;
    }
    if (c == '{' && i + 2 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9' && pattern[i + 2] == '}') {
      const std::size_t n = static_cast<std::size_t>(pattern[i + 1] - '1');
      if (n < args.size()) out += *(args.begin() + n);
      i += 2;
      continue;
    }
    out += c;
  }
  return out;
}

std::string Reason(int errno_value) {
  switch (errno_value) {
    case EACCES: return Tr("Permission denied");
    case EPERM: return Tr("Operation not permitted");
    case ENOENT: return Tr("No such file or directory");
    case ENOTDIR: return Tr("Not a directory");
    case EEXIST: return Tr("File exists");
    case ENOSPC: return Tr("No space left on device");
    case EROFS: return Tr("Read-only file system");
    case EIO: return Tr("Input/output error");
#ifdef EDQUOT
    case EDQUOT: return Tr("Disk quota exceeded");
#endif
    default: return std::strerror(errno_value);
  }
}

}  // namespace messages
