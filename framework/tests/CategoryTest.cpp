// The category merge: both lists become one, records follow their category.
#include <map>

#include "framework/FrameworkCodes.h"
#include "framework/tests/MonitorFixture.h"

using namespace fwtest;

namespace {

// One synchronization: the lists and records both sides start with, the two numbers given to Sync,
// and what has to be there afterwards. The cases below fill the fields by position, so a field put
// in the middle shifts the values of every case.
struct CategoryCase {
  // Becomes part of the test's name, for which GoogleTest takes only letters, digits and
  // underscores, and no name twice.
  const char* name;
  // With 0 the lists are merged; 2 ends with the handheld's list and 3 with the desktop's. With 1
  // a handheld category the desktop lacks stays: 'Kept' at index 5 survives, while with 0 the same
  // entry named 'Gone' is deleted.
  LONG syncType;
  // Decides whether a desktop category missing on the handheld counts as deleted there: 'Work' at
  // index 2 goes when this is 0 and stays when it is 2.
  LONG firstSync;
  // `dirty` marks a category as new or renamed on this side. With both numbers above 0, an
  // unmarked one that the handheld lacks is deleted, while a marked one, like the entry at index
  // 4, is added to the handheld.
  std::vector<Cat> desktop;
  std::vector<Cat> handheld;  // `dirty` becomes the block's renamed mask
  std::vector<PcRec> desktopRecords;
  std::vector<HhRec> handheldRecords;
  std::vector<Cat> merged;  // both sides afterwards (names cut to 15 on the handheld)
  std::vector<LoggedEntry> messages;
  // A record whose text is not listed here is not checked. The text is the key, so records with
  // different expected categories need different texts.
  std::map<std::string, int> desktopCategoryOf;   // record text -> category index
  std::map<std::string, int> handheldCategoryOf;
};

// MonitorTest already is the fixture, so only the parameter interface is added; TestWithParam
// would bring in a second ::testing::Test base.
class CategoryMerge : public MonitorTest, public ::testing::WithParamInterface<CategoryCase> {};

// Makes the expected list for one side from `merged`. The 16 characters of '0123456789abcdef' lose
// their last one for the handheld, and the desktop is expected to keep all of them.
std::vector<Cat> Clean(std::vector<Cat> cats, bool cutNames) {
  for (auto& c : cats) {
    c.dirty = false;
    if (cutNames && c.name.size() > 15) c.name.resize(15);
  }
  return cats;
}

TEST_P(CategoryMerge, MergesBothListsAndRenumbers) {
  const CategoryCase& c = GetParam();
  // One bit for each category index: a renamed entry at index 7 gives 0x0080, and a handheld with
  // 1 to 15 all marked gives 0xFFFE.
  WORD mask = 0;
  for (const auto& h : c.handheld)
    if (h.dirty) mask |= WORD(1u << h.index);
  WriteHandheld(c.handheldRecords, c.handheld, mask);
  WriteDesktop(c.desktopRecords, c.desktop);
  ASSERT_EQ(Sync(c.syncType, c.firstSync), 0) << ::testing::PrintToString(logged_);

  auto handheldCats = HandheldCats();
  for (auto& h : handheldCats) h.dirty = false;  // the block's mask is the converter's to keep
  // Whole lists are compared, so their order counts: the cases give `merged` by ascending index,
  // which puts 'New', moved from 3 to 1, before 'Other' at 3.
  EXPECT_EQ(handheldCats, Clean(c.merged, true));
  EXPECT_EQ(DesktopCats(), Clean(c.merged, false));
  std::vector<LoggedEntry> messages;
  // Leaves out the entries with these three activities and those beginning with '-- ', so that the
  // cases need not list them. rfind with position 0 matches at the start of the text alone.
  for (const auto& e : logged_)
    if (e.activity != 19 && e.activity != 20 && e.activity != 21 && e.text.rfind("-- ", 0) != 0)
      messages.push_back(e);
  EXPECT_EQ(messages, c.messages);
  for (const auto& r : DesktopRecords())
    if (c.desktopCategoryOf.count(r.text)) {
      EXPECT_EQ(r.category, c.desktopCategoryOf.at(r.text)) << r;
    }
  // The handheld has its own map because a case may check one side only: 'DeletedOnTheDesktop'
  // lists 'r' just here, where it has to move from 5 to 0.
  for (const auto& r : HandheldRecords())
    if (c.handheldCategoryOf.count(r.text)) {
      EXPECT_EQ(r.category, c.handheldCategoryOf.at(r.text)) << r;
    }
}

// Index 0 and id 0. Where 'Work' or 'Gone' is deleted, or 'Extra' finds no room, the records move
// here. It is in every expected list, even when the desktop's own list lacks it.
const Cat kUnfiled{0, 0, "Unfiled"};

// Unfiled is put in whatever `except` is, so 0 leaves no index free, and a value from 1 to 15
// frees that one. The other entries get ids 101 to 115 and are all marked dirty.
std::vector<Cat> Full(int except) {  // a handheld whose 16 indexes are all taken
  std::vector<Cat> out{kUnfiled};
  for (int i = 1; i < 16; ++i)
    if (i != except) out.push_back({i, 100 + i, "C" + std::to_string(i), true});
  return out;
}

// Two cases to trace. In 'SameNameElsewhereAndItsIdTakenByAnother' the desktop's Work (index 2, id
// 20) meets a handheld Work (6, 60) and an Old (7, 20). The name decides, not the id: Work ends at
// 6 with id 60, Old is deleted, and record 'd' is in 6 on both sides. In 'NoRoomOnTheHandheld' C1
// is on both sides, but no index is left for Extra, so it is dropped with a message of two entries
// and record 'x' goes to 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, CategoryMerge,
    ::testing::Values(CategoryCase{"RenamedOnTheDesktop",
                                   0,
                                   0,
                                   {kUnfiled, {1, 11, "Home2", true}},
                                   {kUnfiled, {1, 11, "Home"}},
                                   {{1, 0, false, 1, "r"}},
                                   {{1, 0, 1, "r"}},
                                   {kUnfiled, {1, 11, "Home2"}},
                                   {},
                                   {{"r", 1}},
                                   {{"r", 1}}},
                      CategoryCase{"RenamedOnTheHandheld",
                                   0,
                                   0,
                                   {kUnfiled, {1, 11, "Home"}},
                                   {kUnfiled, {1, 11, "Casa", true}},
                                   {{1, 0, false, 1, "r"}},
                                   {{1, 0, 1, "r"}},
                                   {kUnfiled, {1, 11, "Casa"}},
                                   {},
                                   {{"r", 1}},
                                   {{"r", 1}}},
                      CategoryCase{"DeletedOnTheHandheld",
                                   0,
                                   0,
                                   {kUnfiled, {2, 12, "Work"}},
                                   {kUnfiled},
                                   {{1, 0, false, 2, "r"}},
                                   {{1, 0, 0, "r"}},
                                   {kUnfiled},
                                   {{"   - Desktop category 'Work' has been deleted.", 4}},
                                   {{"r", 0}},
                                   {{"r", 0}}},
                      CategoryCase{"DeletedOnTheDesktop",
                                   0,
                                   0,
                                   {kUnfiled},
                                   {kUnfiled, {5, 55, "Gone"}},
                                   {{1, 0, false, 0, "r"}},
                                   {{1, 0, 5, "r"}},
                                   {kUnfiled},
                                   {{"   - PalmPilot category 'Gone' has been deleted.", 4}},
                                   {},
                                   {{"r", 0}}},
                      CategoryCase{"NewOnTheDesktopWhereTheHandheldHasAnother",
                                   0,
                                   0,
                                   {kUnfiled, {3, 30, "New", true}},
                                   {kUnfiled, {3, 40, "Other", true}},
                                   {{0, fldStatusADD, false, 3, "mine"}},
                                   {},
                                   {kUnfiled, {1, 30, "New"}, {3, 40, "Other"}},
                                   {},
                                   {{"mine", 1}},
                                   {{"mine", 1}}},
                      CategoryCase{"NewOnTheDesktopAtAFreeIndex",
                                   0,
                                   0,
                                   {kUnfiled, {4, 44, "0123456789abcdef", true}},
                                   {kUnfiled},
                                   {},
                                   {},
                                   {kUnfiled, {4, 44, "0123456789abcdef"}},
                                   {},
                                   {},
                                   {}},
                      CategoryCase{"SameNameElsewhereAndItsIdTakenByAnother",
                                   0,
                                   0,
                                   {kUnfiled, {2, 20, "Work"}},
                                   {kUnfiled, {6, 60, "Work"}, {7, 20, "Old", true}},
                                   {{1, 0, false, 2, "d"}},
                                   {{1, 0, 7, "d"}},
                                   {kUnfiled, {6, 60, "Work"}},
                                   {{"   - PalmPilot category 'Old' has been deleted.", 4}},
                                   {{"d", 6}},
                                   {{"d", 6}}},
                      CategoryCase{
                          "NoRoomOnTheHandheld",
                          0,
                          0,
                          {kUnfiled, {1, 101, "C1"}, {9, 90, "Extra", true}},
                          Full(0),
                          {{0, fldStatusADD, false, 9, "x"}},
                          {},
                          Full(0),
                          {{"   - Only 15 categories are allowed.  All records in category 'Extra'", 3},
                           {"     were changed to 'Unfiled'.", -1}},
                          {{"x", 0}},
                          {{"x", 0}}},
                      CategoryCase{"FirstSyncKeepsDesktopCategoriesTheHandheldLacks",
                                   0,
                                   2,
                                   {kUnfiled, {2, 12, "Work"}},
                                   {kUnfiled},
                                   {},
                                   {},
                                   {kUnfiled, {2, 12, "Work"}},
                                   {},
                                   {},
                                   {}},
                      CategoryCase{"SlowSyncKeepsHandheldCategoriesTheDesktopLacks",
                                   1,
                                   0,
                                   {kUnfiled},
                                   {kUnfiled, {5, 55, "Kept"}},
                                   {},
                                   {},
                                   {kUnfiled, {5, 55, "Kept"}},
                                   {},
                                   {},
                                   {}},
                      CategoryCase{"HandheldOverwritesTheDesktopsList",
                                   2,
                                   0,
                                   {kUnfiled, {2, 12, "Work"}},
                                   {kUnfiled, {3, 33, "Hand"}},
                                   {},
                                   {},
                                   {kUnfiled, {3, 33, "Hand"}},
                                   {},
                                   {},
                                   {}},
                      CategoryCase{"DesktopOverwritesTheHandheldsList",
                                   3,
                                   0,
                                   {kUnfiled, {2, 12, "Work"}},
                                   {kUnfiled, {3, 33, "Hand"}},
                                   {},
                                   {},
                                   {kUnfiled, {2, 12, "Work"}},
                                   {},
                                   {},
                                   {}},
                      // A desktop that never had categories overwrites records, not names;
                      // and Unfiled always stays.
                      CategoryCase{"DesktopWithoutCategoriesOverwritesNoNames",
                                   3,
                                   0,
                                   {},
                                   {kUnfiled, {3, 33, "Hand"}},
                                   {},
                                   {},
                                   {kUnfiled, {3, 33, "Hand"}},
                                   {},
                                   {},
                                   {}},
                      CategoryCase{"DesktopWithoutUnfiledOverwritesAllButUnfiled",
                                   3,
                                   0,
                                   {{2, 12, "Work"}},
                                   {kUnfiled, {3, 33, "Hand"}},
                                   {},
                                   {},
                                   {kUnfiled, {2, 12, "Work"}},
                                   {},
                                   {},
                                   {}}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
