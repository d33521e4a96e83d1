// The to-do conduit's write commands: their exact texts, and quotes inside
// ids and texts kept inside their parameters.
#include "tasklink/TaskCommands.h"

#include <gtest/gtest.h>

#include "tests/support/TestEnv.h"

namespace {

using namespace tasklink;

// Holds the texts the command builders return against literal strings, so a moved argument, a lost
// separator or a wrong quote shows up as a difference. Dates go out as day, month, year, minute,
// hour: 1 December 2003, 14:05 becomes 1, 12, 2003, 5, 14.
TEST(TaskCommands, TextsAsGroupWiseReadsThem) {
  const struct {
    std::string text, expected;
  } cases[] = {
      {SubjectCommand("T1", "Report"), "ItemSetText(\"T1\";Subject!;\"Report\";No!)"},
      {MessageCommand("T1", "line1\r\nline2"), "ItemSetText(\"T1\";Message!;\"line1\r\nline2\";No!)"},
      {PriorityCommand("T1", "2"), "ItemSetText(\"T1\";TaskPriority!;\"2\";No!)"},
      {PrivateCommand("T1", true), "ItemSetAttribute(\"T1\";Private!;Yes!)"},
      {CompletedCommand("T1", false), "ItemSetAttribute(\"T1\";Completed!;No!)"},
      {DateCommand("T1", quillet::testing::LocalTime(2003, 12, 1, 14, 5),
                   quillet::testing::LocalTime(2003, 12, 31)),
       "ItemSetDate(\"T1\";\"1\";\"12\";\"2003\";\"5\";\"14\";\"31\";\"12\";\"2003\";\"0\";\"0\")"},
      {DeleteCommand("T1"), "ItemDelete(\"T1\";No!)"},
      {PriorityRepairCommand("T1"), "ItemSetText(\"T1\";TaskPriority!;1;No!)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
}

TEST(TaskCommands, QuotesStayInsideTheirParameter) {
  // A quote inside a parameter is doubled, so the id a"b goes out as "a""b". A text that ends in a
  // quote ends in three: two for the character and one that closes the parameter.
  EXPECT_EQ(SubjectCommand("a\"b", "say \"hi\""), "ItemSetText(\"a\"\"b\";Subject!;\"say \"\"hi\"\"\";No!)");
  EXPECT_EQ(DeleteCommand("a\"b"), "ItemDelete(\"a\"\"b\";No!)");
}

}  // namespace
