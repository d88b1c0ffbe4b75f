#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace kronvel {
namespace {

// A test that crashed leaves its folder behind, and a later process may get
// the same id: the name that folder holds is not taken again.
TEST(TempDir, AFolderLeftBehindUnderTheNextNameIsNotTaken) {
  std::filesystem::path left;
  {
    test::TempDir first(L"kronvel-left-");
    const std::wstring name = first.path().filename().wstring();
    const std::size_t dash = name.rfind(L'-');
    left = first.path().parent_path() /
           (name.substr(0, dash + 1) + std::to_wstring(std::stoi(name.substr(dash + 1)) + 1));
  }
  std::filesystem::create_directories(left);
  std::ofstream(left / "left.txt") << "from a crashed run";

  {
    test::TempDir next(L"kronvel-left-");
    EXPECT_NE(next.path(), left);
    EXPECT_TRUE(std::filesystem::is_empty(next.path())) << next.path();
  }
  EXPECT_TRUE(std::filesystem::exists(left / "left.txt")) << "a folder of another run was removed";
  std::filesystem::remove_all(left);
}

}  // namespace
}  // namespace kronvel
