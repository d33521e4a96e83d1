/*
 * Pins down how CString and CStringList behave, mostly at the edges: null text, indexes outside
 * the string, empty patterns, raw buffer access and null positions. The string tests work on short
 * literals whose results can be counted by hand. The list test keeps one position alive through
 * later inserts and removals, then checks that a copy is independent of its source.
 */
#include "platform/win/String.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(CString, BasicsAndNullSafety) {
  CString empty(static_cast<LPCSTR>(nullptr));
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_STREQ(empty, "");
  CString s = "Date";
  s += "Book";
  s += '!';
  EXPECT_EQ(s.GetLength(), 9);
  EXPECT_EQ(s, "DateBook!");
  EXPECT_EQ("DateBook!", s);
  EXPECT_EQ(s + "x", "DateBook!x");
  EXPECT_EQ("x" + s, "xDateBook!");
  EXPECT_TRUE(CString("abc") < CString("abd"));
  EXPECT_EQ(CString("GWISE").CompareNoCase("gWise"), 0);
  EXPECT_LT(CString("a").CompareNoCase("B"), 0);
  EXPECT_EQ(s[0], 'D');
  EXPECT_EQ(s.GetAt(99), '\0');
  EXPECT_EQ(CString('-', 3), "---");
  EXPECT_EQ(CString("abcdef", 3), "abc");
}

TEST(CString, SubstringsClampTheirIndexes) {
  const CString s = "abcdef";
  // Negative starts and counts act as zero, and large ones stop at the end: Mid(5, 99) of six
  // characters is just "f".
  const struct {
    CString got;
    const char* want;
  } cases[] = {
      {s.Left(2), "ab"},       {s.Left(-1), ""},       {s.Left(99), "abcdef"},
      {s.Mid(4), "ef"},        {s.Mid(99), ""},        {s.Mid(-3), "abcdef"},
      {s.Mid(1, 2), "bc"},     {s.Mid(5, 99), "f"},    {s.Mid(2, -1), ""},
      {s.Right(2), "ef"},      {s.Right(99), "abcdef"}, {s.Right(-2), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(CString, FindingAndReplacing) {
  CString s = "a-b-c";
  EXPECT_EQ(s.Find('-'), 1);
  // The search starts at index 2, past the first dash, but the result still counts from the start
  // of the string.
  EXPECT_EQ(s.Find('-', 2), 3);
  EXPECT_EQ(s.Find('-', 99), -1);
  EXPECT_EQ(s.Find("b-c"), 2);
  EXPECT_EQ(s.Find(static_cast<LPCSTR>(nullptr)), -1);
  EXPECT_EQ(s.ReverseFind('-'), 3);
  // Looks for whichever character of the set comes first: there is no x, and c is at index 4.
  EXPECT_EQ(s.FindOneOf("xc"), 4);
  // Returns the number of matches. Inserted text is not searched again, otherwise replacing a dash
  // by two would never end.
  EXPECT_EQ(s.Replace("-", "--"), 2);
  EXPECT_EQ(s, "a--b--c");
  // An empty pattern matches nothing and leaves the text alone.
  EXPECT_EQ(s.Replace("", "x"), 0);
  EXPECT_EQ(s.Replace('-', '+'), 4);
  EXPECT_EQ(s.Remove('+'), 4);
  EXPECT_EQ(s, "abc");
  // "abc" becomes "aXYbc", then loses its first character.
  s.Insert(1, "XY");
  s.Delete(0, 1);
  EXPECT_EQ(s, "XYbc");
}

TEST(CString, CaseTrimAndFormat) {
  CString s = "  \tMixed Case\r\n";
  s.Trim();
  EXPECT_EQ(s, "Mixed Case");
  CString u = s;
  u.MakeUpper();
  EXPECT_EQ(u, "MIXED CASE");
  s.MakeLower();
  EXPECT_EQ(s, "mixed case");
  CString z = "xxabcxx";
  z.TrimLeft('x');
  z.TrimRight("x");
  EXPECT_EQ(z, "abc");
  CString f;
  // %05.1f pads with zeros to a width of five, so 2.5 prints as 002.5.
  f.Format("%s - %d %05.1f", "Lib Version", 107, 2.5);
  EXPECT_EQ(f, "Lib Version - 107 002.5");
  const std::string big(5000, 'q');
  f.Format("<%s>", big.c_str());  // no fixed buffer behind Format
  EXPECT_EQ(f.GetLength(), 5002);
  f.AppendFormat("%c", '!');
  EXPECT_EQ(f.Right(2), ">!");
}

TEST(CString, BufferAccessIsBoundedByTheBuffer) {
  CString s = "abc";
  char* p = s.GetBuffer(10);
  std::strcpy(p, "longer");
  // Text written through the raw pointer is not counted until ReleaseBuffer takes the new length
  // from the terminator.
  s.ReleaseBuffer();
  EXPECT_EQ(s, "longer");
  p = s.GetBuffer(4);  // smaller than the text: the text's own length is kept available
  // All six characters are overwritten, so ReleaseBuffer must stop at the buffer's end by itself.
  std::memset(p, 'z', static_cast<std::size_t>(s.GetLength()));  // no terminator written
  s.ReleaseBuffer();
  EXPECT_EQ(s, "zzzzzz");
  s.GetBuffer(8);
  s.ReleaseBuffer(3);
  EXPECT_EQ(s, "zzz");
  s.ReleaseBuffer(100);  // clamped
  EXPECT_EQ(s, "zzz");
  // The terminator after "q" comes before the set length of 2, so the length drops to 1.
  std::strcpy(s.GetBufferSetLength(2), "q");
  s.ReleaseBuffer();
  EXPECT_EQ(s, "q");
}

TEST(CStringList, PositionsWalkInsertAndRemove) {
  CStringList list;
  EXPECT_EQ(list.GetHeadPosition(), nullptr);
  list.AddTail("b");
  // This position is used until the removals are done, so inserting or removing neighbours must
  // not invalidate it.
  const POSITION c = list.AddTail("c");
  list.AddHead("a");
  list.InsertAfter(c, "d");
  list.InsertBefore(c, "bc");
  std::vector<std::string> seen;
  // GetNext returns the text at pos and moves pos on, becoming null after the tail, so the loop
  // needs no step of its own.
  for (POSITION pos = list.GetHeadPosition(); pos != NULL;) seen.emplace_back(list.GetNext(pos));
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "bc", "c", "d"}));

  list.RemoveAt(list.Find("bc"));
  EXPECT_STREQ(list.GetAt(c), "c") << "other positions survive a removal";
  EXPECT_EQ(list.Find("zz"), nullptr);
  EXPECT_EQ(list.Find("d", c), list.GetTailPosition());
  EXPECT_EQ(list.FindIndex(1), list.Find("b"));
  EXPECT_EQ(list.FindIndex(9), nullptr);

  seen.clear();
  for (POSITION pos = list.GetTailPosition(); pos;) seen.emplace_back(list.GetPrev(pos));
  EXPECT_EQ(seen, (std::vector<std::string>{"d", "c", "b", "a"}));

  seen.clear();
  for (const CString& s : list) seen.emplace_back(s);
  EXPECT_EQ(seen.size(), 4u);
  EXPECT_EQ(list.RemoveHead(), "a");
  EXPECT_EQ(list.RemoveTail(), "d");
  EXPECT_EQ(list.GetCount(), 2);

  CStringList copy = list;
  // Appending a list to itself must stop at its original tail: two entries become four, where a
  // walk to the moving end would not finish.
  copy.AddTail(copy);
  EXPECT_EQ(copy.GetCount(), 4);
  POSITION none = NULL;
  EXPECT_EQ(list.GetNext(none), "");
  EXPECT_EQ(none, nullptr);
  list.RemoveAt(nullptr);
  list.SetAt(nullptr, "ignored");
  EXPECT_EQ(list.GetCount(), 2);
  list.RemoveAll();
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(list.GetHead(), "");
  EXPECT_EQ(list.RemoveHead(), "");
}

}  // namespace
