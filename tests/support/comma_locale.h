#pragma once
// A German locale (decimal comma) for the scope of a test: the C library's
// locale as the window's toolkit sets it from LC_ALL=de_DE.UTF-8 at start.
// scripts/install_deps.sh generates the locale; a test skips only where it
// truly cannot be had.
#include <gtest/gtest.h>

#include <locale.h>

#include <clocale>
#include <cstdio>
#include <optional>
#include <string>

namespace orx::test {

// The name under which the C library knows the German UTF-8 locale, if it is installed.
inline std::optional<std::string> comma_locale_name() {
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8"}) {
    if (locale_t l = ::newlocale(LC_ALL_MASK, name, nullptr)) {
      ::freelocale(l);
      return std::string(name);
    }
  }
  return std::nullopt;
}

class CommaLocale {
 public:
  CommaLocale() {
    saved_ = std::setlocale(LC_ALL, nullptr);
    if (auto name = comma_locale_name()) active_ = std::setlocale(LC_ALL, name->c_str()) != nullptr;
  }
  ~CommaLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;

  // Whether printf now writes a decimal comma (so the test really runs under one).
  bool active() const {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.1f", 2.5);
    return active_ && std::string(buf) == "2,5";
  }

 private:
  std::string saved_;
  bool active_ = false;
};

}  // namespace orx::test

// Enters the comma locale for the rest of the test, or skips the test when the
// system has no German locale.
#define ORX_ENTER_COMMA_LOCALE(var)                                                          \
  ::orx::test::CommaLocale var;                                                              \
  if (!var.active()) GTEST_SKIP() << "locale de_DE.UTF-8 not installed (scripts/install_deps.sh)"
