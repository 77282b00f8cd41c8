#pragma once
// Test helpers for code that works on fixed file names in the working
// directory (the interpreter, the window's indicator files): each test runs in
// a folder of its own, because ctest runs the cases of one executable side by side.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

namespace orx::test {

class ScratchDir {
 public:
  ScratchDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name)
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    home_ = std::filesystem::current_path();
    dir_ = home_ / ("scratch_" + name);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
  }
  ~ScratchDir() {
    std::filesystem::current_path(home_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

 private:
  std::filesystem::path home_, dir_;
};

// The whole content of a file, bytes as they are ("" when it cannot be read).
inline std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::string& name, const std::string& text) {
  std::ofstream f(name, std::ios::binary | std::ios::trunc);
  f << text;
}

// Parameter text for test names: letters and digits kept, the rest as '_'.
inline void print_case_name(const std::string& text, std::ostream* os) {
  std::string s = text.substr(0, 60);
  for (char& c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  *os << s;
}

// A text parameter that names its test readably.
struct Text {
  Text(const char* t) : text(t) {}
  Text(std::string t) : text(std::move(t)) {}
  std::string text;
};
inline void PrintTo(const Text& t, std::ostream* os) { print_case_name(t.text, os); }

}  // namespace orx::test
