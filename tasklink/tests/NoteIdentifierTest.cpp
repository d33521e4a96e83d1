// The identifier-in-note layout, on plain texts.
#include "tasklink/NoteIdentifier.h"

#include <gtest/gtest.h>

namespace tasklink {
namespace {

struct SplitCase {
  const char* name;
  const char* note;
  bool hasId;
  const char* id;
  const char* text;
};

class SplitNoteTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitNoteTest, SplitsIdentifierAndUserText) {
  const SplitCase& c = GetParam();
  const NoteParts parts = SplitNote(c.note);
  EXPECT_EQ(parts.hasId, c.hasId);
  EXPECT_EQ(parts.id, c.id);
  EXPECT_EQ(parts.text, c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Notes, SplitNoteTest,
    ::testing::Values(
        SplitCase{"WrittenByConduit", "ABC.1.2<<~\nbuy milk", true, "ABC.1.2", "buy milk"},
        SplitCase{"BackFromHandheld", "ABC.1.2<<~\r\nbuy milk", true, "ABC.1.2", "buy milk"},
        SplitCase{"NoMarker", "line 1\r\nline 2", false, "", "line 1\r\nline 2"},
        SplitCase{"EmptyNote", "", false, "", ""},
        SplitCase{"StartsWithMarker", "<<~\nafter", true, "", "after"},
        SplitCase{"MarkerThenLineBreakOnly", "ABC.1<<~\r\n", true, "ABC.1", ""},
        // Not the conduit's shape (no line break after the marker): all the user's.
        SplitCase{"MarkerOnlyNote", "<<~", false, "", "<<~"},
        SplitCase{"MarkerLastThing", "ABC.1<<~", false, "", "ABC.1<<~"},
        SplitCase{"NoLineBreakAfterMarker", "x<<~y", false, "", "x<<~y"},
        SplitCase{"LoneCarriageReturnAfterMarker", "x<<~\ry", false, "", "x<<~\ry"},
        SplitCase{"OnlyOneLineBreakTaken", "ABC.1<<~\n\nsecond", true, "ABC.1", "\nsecond"},
        SplitCase{"LaterMarkersAreUserText", "ABC.1<<~\na <<~ b<<~", true, "ABC.1", "a <<~ b<<~"},
        // Typed on the handheld: the text before the marker is prose, not an id.
        SplitCase{"TypedMarkerAfterWords", "see the <<~ arrow", false, "", "see the <<~ arrow"},
        SplitCase{"TypedMarkerAfterLines", "one\r\ntwo<<~\r\nthree", false, "", "one\r\ntwo<<~\r\nthree"},
        SplitCase{"TypedMarkerAtStartMidLine", "<<~ arrows", false, "", "<<~ arrows"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(NoteIdentifier, StoreIdKeepsUserTextAndLeavesOneMarker) {
  // No identifier yet: the whole old note becomes the user text.
  EXPECT_EQ(ReplaceNoteId("line 1\r\nline 2", "ID1"), "ID1<<~\nline 1\r\nline 2");
  // An identifier is replaced, the user text kept whole (its own marker too).
  const std::string replaced = ReplaceNoteId("OLD<<~\r\nnote <<~ x", "NEW");
  EXPECT_EQ(replaced, "NEW<<~\nnote <<~ x");
  EXPECT_EQ(SplitNote(replaced).id, "NEW");
  EXPECT_EQ(SplitNote(replaced).text, "note <<~ x");
  // A typed marker is never mistaken for an identifier, so nothing is lost.
  EXPECT_EQ(ReplaceNoteId("see the <<~ arrow", "ID1"), "ID1<<~\nsee the <<~ arrow");
  EXPECT_EQ(ReplaceNoteId("x<<~y", "ID1"), "ID1<<~\nx<<~y");
}

TEST(NoteIdentifier, StoreTextNeverChangesTheIdentifier) {
  EXPECT_EQ(ReplaceNoteText("ID1<<~\r\nold", "new\r\ntext"), "ID1<<~\nnew\r\ntext");
  EXPECT_EQ(ReplaceNoteText("<<~\n", "t"), "<<~\nt");
  EXPECT_EQ(ReplaceNoteText("no id here", "t"), "t");
  for (const char* note : {"ID1<<~\nold", "ID1<<~", "x<<~y", "plain", "typed <<~ marker"}) {
    EXPECT_EQ(SplitNote(ReplaceNoteText(note, "other <<~ text")).id, SplitNote(note).id) << note;
  }
}

TEST(NoteIdentifier, IdentifierForm) {
  EXPECT_TRUE(HasIdentifierForm("3A1B2C3D.POST.DOMAIN.100.1.1"));
  EXPECT_TRUE(HasIdentifierForm("{a-b_c}"));
  EXPECT_FALSE(HasIdentifierForm("two words"));
  EXPECT_FALSE(HasIdentifierForm("tab\there"));
  EXPECT_FALSE(HasIdentifierForm("line\nbreak"));
}

}  // namespace
}  // namespace tasklink
