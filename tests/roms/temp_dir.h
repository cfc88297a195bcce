#pragma once
// A fresh folder under the test's binary folder, removed at the end of the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace roms_test {

struct TempDir {
  std::string path;
  TempDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path = std::string(OSTREL_TEST_BIN) + "/tmp-" + info->test_suite_name() + "-" + info->name() + "-" +
           std::to_string(::getpid());
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

inline void make_dirs(const std::string& p) { std::filesystem::create_directories(p); }

}  // namespace roms_test
