/*
 * Checks that ReplaceExtension looks for the extension in the last path component only, replacing
 * it or adding one where there is none. A parameterized test compares one path and its expected
 * result per case, covering both kinds of slash. A separate test repeats the rule for the ".GWF"
 * extension.
 */
#include <gtest/gtest.h>

#include "framework/FilePaths.h"

namespace {

struct PathCase {
  const char* path;
  const char* expected;
};

class ReplaceExtensionTest : public ::testing::TestWithParam<PathCase> {};

// The new extension brings its own dot, so a trailing dot is replaced, not doubled: "/d/name."
// becomes "/d/name.bak".
TEST_P(ReplaceExtensionTest, TakesTheDotFromTheFileNameOnly) {
  EXPECT_EQ(ReplaceExtension(GetParam().path, ".bak"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ReplaceExtensionTest,
    ::testing::Values(PathCase{"/home/ann/datebook/datebook.dat", "/home/ann/datebook/datebook.bak"},
                      PathCase{"/home/ann/todo/todo", "/home/ann/todo/todo.bak"},
                      // a dot in a directory name never takes part
                      PathCase{"/home/ann/my.sync/todo", "/home/ann/my.sync/todo.bak"},
                      PathCase{"C:\\Palm\\ann.x\\todo", "C:\\Palm\\ann.x\\todo.bak"},
                      // only the last extension is replaced
                      PathCase{"/d/archive.tar.gz", "/d/archive.tar.bak"},
                      // a leading dot is part of the name
                      PathCase{"/d/.hidden", "/d/.hidden.bak"},
                      PathCase{"/d/name.", "/d/name.bak"},
                      PathCase{"todo.dat", "todo.bak"}));

TEST(ReplaceExtension, MirrorPathStaysBesideItsDataFile) {
  EXPECT_EQ(ReplaceExtension("/u/ann.b/datebook/datebook.dat", ".GWF"), "/u/ann.b/datebook/datebook.GWF");
  EXPECT_EQ(ReplaceExtension("/u/ann.b/datebook/datebook", ".GWF"), "/u/ann.b/datebook/datebook.GWF");
}

}  // namespace
