// Items as iCalendar: how other clients' components read, and that writing
// changes only what changed.
#include "platform/groupwise/ICalMapping.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace quillet::gw;

// Wraps the component lines of a test case in a whole calendar and ends each with CRLF, so that
// the cases can use a plain \n; empty lines are dropped. A parse failure is recorded here with the
// parser's own message, and the null result still goes back to the caller.
std::unique_ptr<Calendar> Cal(const std::string& body) {
  std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//EN\r\n";
  std::istringstream lines(body);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) text += line + "\r\n";
  std::string error;
  auto cal = Calendar::Parse(text + "END:VCALENDAR\r\n", &error);
  EXPECT_TRUE(cal) << error;
  return cal;
}

const OwnerId kAnn{"ann"};
const std::time_t kFrom = 1767225600;  // 2026-01-01
// 400 days from 1 January 2026 ends on 5 February 2027, so the March dates of the cases lie well
// inside the span.
const std::time_t kTo = kFrom + 400 * 86400;

// For bodies that must give exactly one item. With none, the count check fails and an empty Item
// is returned, so that items[0] is not read from an empty vector.
Item One(const std::string& body) {
  auto cal = Cal(body);
  auto items = ItemsOf(*cal, "x", kAnn, kFrom, kTo);
  EXPECT_EQ(items.size(), 1u);
  return items.empty() ? Item{} : items[0];
}

TEST(ICalMapping, OtherClientsComponentsRead) {
  struct Case {
    const char* what;
    std::string body;
    std::string begin, end, to;
    bool isPrivate, accepted;
    Source source;
  };
  // Berlin is one hour ahead of UTC on 10 March, so 080000Z reads as 09:00, while a time without Z
  // stays at 08:00. An all-day DTEND is exclusive: 10 to 12 March covers two days, and the item
  // ends on the 11th. With neither DTEND nor DURATION the end equals the begin. CONFIDENTIAL
  // counts as private just as PRIVATE does. In the last case the owner is left out of the
  // recipients, and carl, who has no CN, appears by address.
  const Case cases[] = {
      {"UTC, in local time (TZ pinned to Berlin)",
       "BEGIN:VEVENT\nUID:a\nDTSTART:20260310T080000Z\nDTEND:20260310T093000Z\nEND:VEVENT\n",
       "2026/03/10 09:00", "2026/03/10 10:30", "", false, true, Source::kPersonal},
      {"floating, as it stands; DURATION",
       "BEGIN:VEVENT\nUID:a\nDTSTART:20260310T080000\nDURATION:PT45M\nCLASS:PRIVATE\nEND:VEVENT\n",
       "2026/03/10 08:00", "2026/03/10 08:45", "", true, true, Source::kPersonal},
      {"all-day over two days: the untimed form",
       "BEGIN:VEVENT\nUID:a\nDTSTART;VALUE=DATE:20260310\nDTEND;VALUE=DATE:20260312\nCLASS:CONFIDENTIAL\nEND:"
       "VEVENT\n",
       "2026/03/10 00:00", "2026/03/11 00:00", "", true, true, Source::kPersonal},
      {"invited by another, not yet answered",
       "BEGIN:VEVENT\nUID:a\nDTSTART:20260310T080000Z\nORGANIZER:mailto:bob@x.org\n"
       "ATTENDEE;CN=Bob "
       "Smith:mailto:bob@x.org\nATTENDEE;PARTSTAT=NEEDS-ACTION:mailto:Ann@x.org\nEND:VEVENT\n",
       "2026/03/10 09:00", "2026/03/10 09:00", "Bob Smith", false, false, Source::kInbox},
      {"organised by the owner for others",
       "BEGIN:VEVENT\nUID:a\nDTSTART:20260310T080000Z\nORGANIZER;CN=ann:mailto:a@x.org\n"
       "ATTENDEE:mailto:carl@x.org\nATTENDEE;CN=ann;PARTSTAT=ACCEPTED:mailto:a@x.org\nEND:VEVENT\n",
       "2026/03/10 09:00", "2026/03/10 09:00", "carl@x.org", false, true, Source::kOutbox},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Item it = One(c.body);
    // Begin and end are optional; a missing one compares as the empty string and so fails here.
    EXPECT_EQ(it.begin.value_or(""), c.begin);
    EXPECT_EQ(it.end.value_or(""), c.end);
    EXPECT_EQ(it.to, c.to);
    EXPECT_EQ(it.isPrivate, c.isPrivate);
    EXPECT_EQ(it.accepted, c.accepted);
    EXPECT_EQ(it.source, c.source);
  }
}

TEST(ICalMapping, PrioritiesAndTextsSurviveWhatICalendarCannotHold) {
  struct Case {
    std::string priority, message;
  };
  // Each pair holds something iCalendar text or its numeric PRIORITY cannot carry directly: a
  // priority that is empty, above 5 or not a number, and messages with bare CRs, outer spaces,
  // characters that need escaping, or control characters.
  for (const Case& c :
       {Case{"1", "a\r\nb"}, Case{"5", "plain"}, Case{"", "x\ry"}, Case{"7", " indented "},
        Case{"no number", "semi;colon,comma\\back\nslash"}, Case{"2", "back\bspace\r\fform feed"}}) {
    SCOPED_TRACE(c.priority);
    Item t;
    t.kind = Kind::kTask;
    t.subject = "T";
    t.begin = "2026/03/10 09:00";
    t.due = "2026/03/12 00:00";
    t.priority = c.priority;
    t.message = c.message;
    auto cal = NewCalendar(t, "u1", kAnn);
    const std::string text = cal->Text();
    // The validator answers with an empty string when it finds nothing wrong, so the output must
    // be valid iCalendar as well as readable by our own parser.
    EXPECT_EQ(ValidateCalendar(text), "") << text;
    std::string error;
    auto back = Calendar::Parse(text, &error);
    ASSERT_TRUE(back);
    // The empty third argument asks for the item itself, not for one occurrence of a series.
    auto it = ItemOf(*back, "x", "", kAnn);
    ASSERT_TRUE(it);
    EXPECT_EQ(it->priority, c.priority);
    EXPECT_EQ(it->message, c.message);
    EXPECT_EQ(it->due.value_or(""), "2026/03/12 00:00");
  }
  // The handheld's 1 to 5 are spread over iCalendar's 1 to 9, and back.
  EXPECT_EQ(One("BEGIN:VTODO\nUID:a\nDTSTART:20260310T080000Z\nPRIORITY:9\nEND:VTODO\n").priority, "5");
  EXPECT_EQ(One("BEGIN:VTODO\nUID:a\nDTSTART:20260310T080000Z\nPRIORITY:4\nEND:VTODO\n").priority, "2");
  // Another client that rewrites the description drops our exact copy.
  const Item edited =
      One("BEGIN:VEVENT\nUID:a\nDTSTART:20260310T080000Z\nDESCRIPTION:new text\n"
          "X-QUILLET-DESCRIPTION:b2xkDQp0ZXh0\nEND:VEVENT\n");
  EXPECT_EQ(edited.message, "new text");
}

TEST(ICalMapping, WritingChangesOnlyWhatChangedAndKeepsTheSeries) {
  // The series starts on Monday 2 March 2026 and runs for five weeks: 2, 9, 16, 23 and 30 March.
  // The unknown property and the alarm are there to see that a write leaves what it does not
  // understand in place.
  auto cal =
      Cal("BEGIN:VEVENT\nUID:s\nDTSTAMP:20260101T000000Z\nSUMMARY:Weekly\nDTSTART;TZID=Europe/"
          "Berlin:20260302T090000\n"
          "DTEND;TZID=Europe/Berlin:20260302T100000\nRRULE:FREQ=WEEKLY;COUNT=5\nX-UNKNOWN;X-P=1:kept\n"
          "BEGIN:VALARM\nACTION:DISPLAY\nDESCRIPTION:x\nTRIGGER:-PT5M\nEND:VALARM\nEND:VEVENT\n");
  std::vector<Item> items = ItemsOf(*cal, "s", kAnn, kFrom, kTo);
  ASSERT_EQ(items.size(), 5u);
  // An occurrence's id is the UID, an @ and its original start in UTC: 09:00 in Berlin on 9 March
  // is 080000Z.
  EXPECT_EQ(items[1].id, "s@20260309T080000Z");
  EXPECT_EQ(items[1].begin.value_or(""), "2026/03/09 09:00");
  // Daylight saving starts on 29 March; the series keeps its wall clock.
  EXPECT_EQ(items[4].begin.value_or(""), "2026/03/30 09:00");

  Item changed = items[1];
  changed.subject = "Once moved";
  changed.begin = "2026/03/09 11:00";
  changed.end = "2026/03/09 12:00";
  // The occurrence is addressed by its original start, not by the new one. The override therefore
  // carries RECURRENCE-ID 09:00, which ties it to the series, beside its own DTSTART of 11:00,
  // both in the series' time zone.
  ASSERT_TRUE(WriteItem(*cal, "20260309T080000Z", changed, kAnn));
  ASSERT_EQ(RemoveOccurrence(*cal, "20260316T080000Z"), Removal::kWritten);
  const std::string text = cal->Text();
  EXPECT_EQ(ValidateCalendar(text), "") << text;
  EXPECT_NE(text.find("RRULE:FREQ=WEEKLY;COUNT=5"), std::string::npos);
  EXPECT_NE(text.find("X-UNKNOWN;X-P=1:kept"), std::string::npos);
  EXPECT_NE(text.find("RECURRENCE-ID;TZID=Europe/Berlin:20260309T090000"), std::string::npos) << text;
  EXPECT_NE(text.find("DTSTART;TZID=Europe/Berlin:20260309T110000"), std::string::npos) << text;
  EXPECT_NE(text.find("EXDATE;TZID=Europe/Berlin:20260316T090000"), std::string::npos) << text;
  EXPECT_NE(text.find("SUMMARY:Weekly"), std::string::npos);

  std::string error;
  auto back = Calendar::Parse(text, &error);
  items = ItemsOf(*back, "s", kAnn, kFrom, kTo);
  // Five occurrences less the excluded 16 March; the moved one replaces its original and is not
  // counted twice.
  ASSERT_EQ(items.size(), 4u);
  auto moved = ItemOf(*back, "s", "20260309T080000Z", kAnn);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->subject, "Once moved");
  EXPECT_EQ(moved->begin.value_or(""), "2026/03/09 11:00");
  EXPECT_FALSE(ItemOf(*back, "s", "20260316T080000Z", kAnn));
  EXPECT_EQ(RemoveOccurrence(*back, ""), Removal::kNotFound) << "a series is never removed whole";

  // A series begun long ago is entered near the span, and lists the same.
  auto old =
      Cal("BEGIN:VEVENT\nUID:o\nSUMMARY:Daily\nDTSTART;TZID=Europe/Berlin:19990101T073000\n"
          "DTEND;TZID=Europe/Berlin:19990101T080000\nRRULE:FREQ=DAILY\n"
          "EXDATE;TZID=Europe/Berlin:20260103T073000\nEND:VEVENT\n");
  // Ten days from 1 January give ten mornings, and the EXDATE takes out the 3rd, so nine remain
  // and the third item is 4 January.
  const std::vector<Item> daily = ItemsOf(*old, "o", kAnn, kFrom, kFrom + 10 * 86400);
  ASSERT_EQ(daily.size(), 9u);
  EXPECT_EQ(daily[0].begin.value_or(""), "2026/01/01 07:30");
  EXPECT_EQ(daily[1].begin.value_or(""), "2026/01/02 07:30");
  EXPECT_EQ(daily[2].begin.value_or(""), "2026/01/04 07:30");
  // Looking up one occurrence gives no span, so the start in the key alone must lead to it: 07:30
  // in Berlin in January is 063000Z.
  EXPECT_TRUE(ItemOf(*old, "o", "20260105T063000Z", kAnn));

  // An untimed appointment written becomes an all-day event.
  Item day;
  day.subject = "Day";
  // Begin and end both at midnight of the same day is the untimed form. It is written with the
  // exclusive end, 11 March, the reverse of the all-day case read above.
  day.begin = day.end = "2026/03/10 00:00";
  const std::string dayText = NewCalendar(day, "d", kAnn)->Text();
  EXPECT_NE(dayText.find("DTSTART;VALUE=DATE:20260310"), std::string::npos) << dayText;
  EXPECT_NE(dayText.find("DTEND;VALUE=DATE:20260311"), std::string::npos) << dayText;
}

}  // namespace
