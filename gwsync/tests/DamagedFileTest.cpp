// SetAsideDamagedFile over the in-memory file layer.
#include "gwsync/DamagedFile.h"

#include <gtest/gtest.h>

#include "tests/support/MemoryFileSystem.h"

namespace {

// The fixture puts an unreadable table in place and installs the in-memory layer. TearDown
// restores the previous layer, since fs dies with the fixture.
class DamagedFile : public ::testing::Test {
 protected:
  void SetUp() override {
    fs.files["/d/todo.GWF"] = "not a table";
    previous = quillet::win::SetFileSystem(&fs);
  }
  void TearDown() override { quillet::win::SetFileSystem(previous); }
  quillet::testing::MemoryFileSystem fs{"/d"};
  quillet::win::FileSystem* previous = nullptr;
};

TEST_F(DamagedFile, IsKeptBesideAndLeavesItsPlaceFree) {
  // With an older copy already there, the test shows that the newer damage replaces it.
  fs.files["/d/todo.GWF.damaged"] = "an older one";
  EXPECT_TRUE(gwsync::SetAsideDamagedFile("/d/todo.GWF"));
  EXPECT_EQ(fs.files.count("/d/todo.GWF"), 0u);
  EXPECT_EQ(fs.files["/d/todo.GWF.damaged"], "not a table");
}

TEST_F(DamagedFile, StaysWhereItIsWhenItCannotBeKept) {
  // When no copy can be written, the original must survive untouched.
  fs.full = true;
  EXPECT_FALSE(gwsync::SetAsideDamagedFile("/d/todo.GWF"));
  EXPECT_EQ(fs.files["/d/todo.GWF"], "not a table");
  EXPECT_FALSE(gwsync::SetAsideDamagedFile("/d/missing.GWF"));
}

}  // namespace
