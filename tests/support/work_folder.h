// A fixture base for tests of the program's files: each test runs in a fresh temporary
// folder of its own, the current directory, as the program works in its current one, with
// small helpers to put a file there and read one back.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

class WorkFolderTest : public ::testing::Test {
 protected:
  // `prefix` names the folder after the test file, so leftovers tell where they came from.
  explicit WorkFolderTest(const char* prefix) : prefix_(prefix) {}

  void SetUp() override {
    namespace fs = std::filesystem;
    dir_ = fs::temp_directory_path() / (prefix_ + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    old_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    namespace fs = std::filesystem;
    fs::current_path(old_);
    // A test may have taken the folder's own write permission away.
    std::error_code ignored;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(dir_);
  }
  static void Write(const char* name, const std::string& bytes) { std::ofstream(name, std::ios::binary) << bytes; }
  static std::string Read(const char* name) {
    std::ifstream f(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

  std::filesystem::path dir_, old_;

 private:
  std::string prefix_;
};
