// A fresh temporary folder made the current one while it lives, as the program works in its
// current folder: for the tests of the program's files (WorkFolderTest, one folder a test) and
// for whole runs in-process (WorkFolder with the glyph file in it). The folder before comes
// back and the folder goes at the end, whatever a test did to its permissions.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

class WorkFolder {
 public:
  // `prefix` names the folder after the test file, so leftovers tell where they came from;
  // with `glyph_file` the shipped myfont.dat is copied in.
  explicit WorkFolder(const std::string& prefix = "kalku3-test-", bool glyph_file = false) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / (prefix + "XXXXXX")).string();
    dir_ = ::mkdtemp(pattern.data());
    if (glyph_file) fs::copy_file(KALKU3_SOURCE_DIR "/data/myfont.dat", dir_ / "myfont.dat");
    back_ = fs::current_path();
    fs::current_path(dir_);
  }
  ~WorkFolder() {
    namespace fs = std::filesystem;
    std::error_code ignored;
    fs::current_path(back_, ignored);
    // A test may have taken the folder's own write permission away.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(dir_, ignored);
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  const std::filesystem::path& path() const { return dir_; }

  // Puts a file with `bytes` in the current folder, and reads one back whole.
  static void Write(const char* name, const std::string& bytes) { std::ofstream(name, std::ios::binary) << bytes; }
  static std::string Read(const char* name) {
    std::ifstream f(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

 private:
  std::filesystem::path dir_, back_;
};

// A fixture base: each test runs in a work folder of its own, named after the test.
class WorkFolderTest : public ::testing::Test {
 protected:
  explicit WorkFolderTest(const char* prefix) : prefix_(prefix) {}
  void SetUp() override {
    folder_.emplace(prefix_ + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-");
    dir_ = folder_->path();
  }
  void TearDown() override { folder_.reset(); }
  static void Write(const char* name, const std::string& bytes) { WorkFolder::Write(name, bytes); }
  static std::string Read(const char* name) { return WorkFolder::Read(name); }

  std::filesystem::path dir_;  // the test's folder

 private:
  std::string prefix_;
  std::optional<WorkFolder> folder_;
};
