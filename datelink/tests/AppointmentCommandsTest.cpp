// The calendar's write commands: their exact texts, and quotes inside ids
// and texts kept inside their parameters.
#include "datelink/AppointmentCommands.h"

#include <gtest/gtest.h>

#include "tests/support/TestEnv.h"

namespace {

using namespace datelink;

// The date case fixes the parameter order, which is day, month, year, minute, hour, first for the
// start and then for the end: 14:15 on 4 May 2026 becomes 4, 5, 2026, 15, 14, without leading
// zeros. The message case shows that a line break goes into the command unchanged.
TEST(AppointmentCommands, TextsAsGroupWiseReadsThem) {
  const CString id = "M1";
  const struct {
    CString text, expected;
  } cases[] = {
      {SubjectCommand(id, "Dentist"), "ItemSetText(\"M1\";Subject!;\"Dentist\";No!)"},
      {MessageCommand(id, "Bring card\r\nand book"),
       "ItemSetText(\"M1\";Message!;\"Bring card\r\nand book\";No!)"},
      {PrivateCommand(id, true), "ItemSetAttribute(\"M1\";Private!;Yes!)"},
      {PrivateCommand(id, false), "ItemSetAttribute(\"M1\";Private!;No!)"},
      {DateCommand(id, quillet::testing::LocalTime(2026, 5, 4, 14, 15),
                   quillet::testing::LocalTime(2026, 5, 4, 16, 0)),
       "ItemSetDate(\"M1\";\"4\";\"5\";\"2026\";\"15\";\"14\";\"4\";\"5\";\"2026\";\"0\";\"16\")"},
      {DeleteCommand(id), "ItemDelete(\"M1\";No!)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text.str(), c.expected.str());
}

TEST(AppointmentCommands, QuotesStayInsideTheirParameter) {
  const CString id = "a\"b";
  EXPECT_EQ(SubjectCommand(id, "say \"hi\"").str(),
            "ItemSetText(\"a\"\"b\";Subject!;\"say \"\"hi\"\"\";No!)");
  // The text itself looks like the end of a parameter followed by another command. With each of
  // its quotes doubled it stays one text: the three quotes at its start are the opening delimiter
  // and one doubled quote.
  EXPECT_EQ(MessageCommand(id, "\";ItemDelete(\"x\";No!)").str(),
            "ItemSetText(\"a\"\"b\";Message!;\"\"\";ItemDelete(\"\"x\"\";No!)\";No!)");
  EXPECT_EQ(DeleteCommand(id).str(), "ItemDelete(\"a\"\"b\";No!)");
}

}  // namespace
