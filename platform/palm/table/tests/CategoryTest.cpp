// The category manager's rules: one category per index, lookups that answer
// 4 for no match, the free-index search, walks under change, safe file names.
#include <gtest/gtest.h>

#include <set>

#include "platform/palm/table/Category.h"

namespace {

TEST(CategoryMgr, LookupsAnswerFourWhenNothingMatches) {
  CCategoryMgr m;
  // The pointer starts as a nonzero junk address, so the null check below passes only if the
  // failed FindID wrote to it. It must not be dereferenced before a lookup succeeds.
  CCategory* found = reinterpret_cast<CCategory*>(1);
  EXPECT_EQ(m.FindID(3, found), CAT_NOT_FOUND);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(m.FindName("Work", found), CAT_NOT_FOUND);
  EXPECT_EQ(m.FindIndex(0, found), CAT_NOT_FOUND);
  EXPECT_EQ(CAT_NOT_FOUND, 4);

  ASSERT_EQ(m.Add(CCategory(0, 0, "Unfiled")), 0);
  ASSERT_EQ(m.Add(CCategory(4, 17, "Work", TRUE)), 0);
  ASSERT_EQ(m.Add(CCategory(9, 17, "Home")), 0);  // ids are not unique by rule
  ASSERT_EQ(m.FindID(17, found), 0);
  EXPECT_EQ(found->GetIndex(), 4);  // the lowest index wins
  ASSERT_EQ(m.FindName("Home", found), 0);
  EXPECT_EQ(found->GetID(), 17);
  EXPECT_EQ(m.FindName("home", found), CAT_NOT_FOUND);  // byte for byte
  ASSERT_EQ(m.FindIndex(4, found), 0);
  EXPECT_TRUE(found->IsNameDirty());
  // 16 and -1 are indexes that Add refuses; a lookup treats them as a plain miss, with no error
  // code of their own.
  EXPECT_EQ(m.FindIndex(16, found), CAT_NOT_FOUND);
  EXPECT_EQ(m.FindIndex(-1, found), CAT_NOT_FOUND);
}

TEST(CategoryMgr, AddRefusesTakenOrInvalidIndexes) {
  CCategoryMgr m;
  ASSERT_EQ(m.Add(CCategory(2, 1, "A")), 0);
  EXPECT_EQ(m.Add(CCategory(2, 5, "B")), CAT_REFUSED);
  EXPECT_EQ(m.Add(CCategory(16, 5, "B")), CAT_REFUSED);
  EXPECT_EQ(m.Add(CCategory(-1, 5, "B")), CAT_REFUSED);
  // The three refused calls must leave no trace: the count stays at 1, and the name read below is
  // still "A", so the clash on index 2 did not replace its holder.
  EXPECT_EQ(m.GetCount(), 1);
  CCategory* found = nullptr;
  ASSERT_EQ(m.FindIndex(2, found), 0);
  EXPECT_STREQ(found->GetName(), "A");
  // Names longer than the handheld's 15 characters are kept whole.
  ASSERT_EQ(m.Add(CCategory(3, 2, "Sixteen chars!!!")), 0);
  ASSERT_EQ(m.FindIndex(3, found), 0);
  EXPECT_EQ(found->GetName().GetLength(), 16);
}

TEST(CategoryMgr, FreeIndexIsTheLowestFromOneAndMinusOneWhenFull) {
  CCategoryMgr m;
  EXPECT_EQ(m.GetFreeIndex(), 1);
  ASSERT_EQ(m.Add(CCategory(0, 0, "Unfiled")), 0);
  // With index 0 already taken, this fills every index except 7. A search that answered the count
  // or the highest index plus one would fail here.
  for (int i = 1; i < CAT_COUNT; ++i) {
    if (i == 7) continue;
    ASSERT_EQ(m.Add(CCategory(i, i, CString("C") + CString(std::to_string(i)))), 0);
  }
  EXPECT_EQ(m.GetFreeIndex(), 7);
  ASSERT_EQ(m.Add(CCategory(7, 7, "Seven")), 0);
  EXPECT_EQ(m.GetFreeIndex(), -1);
  ASSERT_EQ(m.Delete(0), 0);
  EXPECT_EQ(m.GetFreeIndex(), -1);  // index 0 is kept for Unfiled
  ASSERT_EQ(m.Delete(12), 0);
  EXPECT_EQ(m.GetFreeIndex(), 12);
  // The slot was emptied two lines up, so a second delete reports no match instead of success.
  EXPECT_EQ(m.Delete(12), CAT_NOT_FOUND);
}

TEST(CategoryMgr, WalkVisitsEachOnceWhileTheManagerChanges) {
  CCategoryMgr m;
  for (int i : {1, 3, 5, 8}) ASSERT_EQ(m.Add(CCategory(i, i * 10, "x")), 0);
  std::multiset<int> seen;
  // The cursor is the only state handed from one step of the walk to the next, so the walk can go
  // on after the category it stands on is deleted. The loop does not read c again after Delete(3).
  int cursor = 0;
  for (CCategory* c = m.GetFirst(cursor); c != nullptr; c = m.GetNext(cursor)) {
    seen.insert(c->GetIndex());
    if (c->GetIndex() == 3) {
      ASSERT_EQ(m.Delete(3), 0);   // the current one
      ASSERT_EQ(m.Delete(5), 0);   // one ahead
      ASSERT_EQ(m.Add(CCategory(2, 99, "behind")), 0);  // one behind: not visited
    }
  }
  // A multiset keeps repeats, so a category visited twice would show up as an extra entry.
  EXPECT_EQ(seen, (std::multiset<int>{1, 3, 8}));
}

TEST(CategoryMgr, CopyIsDeepAndDirtyFlagsSetTogether) {
  CCategoryMgr a;
  ASSERT_EQ(a.Add(CCategory(1, 5, "Work")), 0);
  CCategoryMgr b = a;
  b.SetAllNameDirty(TRUE);
  CCategory* c = nullptr;
  ASSERT_EQ(a.FindIndex(1, c), 0);
  EXPECT_FALSE(c->IsNameDirty());
  ASSERT_EQ(b.FindIndex(1, c), 0);
  EXPECT_TRUE(c->IsNameDirty());
}

TEST(Category, FileNameIsOnePathComponent) {
  // The cases show the order of the rules. Each separator or control character becomes one
  // underscore, so "a\b:c" gives "a_b_c". The name ".." has nothing to replace but still means the
  // parent directory, so it gets a leading underscore. An empty name falls back to "Unfiled".
  const struct {
    const char* name;
    const char* file;
  } cases[] = {
      {"Business", "Business"},
      {"../../etc/passwd", ".._.._etc_passwd"},
      {"..", "_.."},
      {"", "Unfiled"},
      {"a\\b:c", "a_b_c"},
      {"tab\there", "tab_here"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(CCategory(1, 1, c.name).GetFileName(), c.file) << c.name;
  }
  CCategory named(1, 1, "Work");
  // A file name set explicitly wins over the one derived from the category name.
  named.SetFileName("work-archive");
  EXPECT_STREQ(named.GetFileName(), "work-archive");
}

}  // namespace
