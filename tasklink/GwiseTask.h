// GwiseTask: one GroupWise task as the extraction read it, kept only while
// it is landed in the desktop To Do table.
//
// The texts are GroupWise's as returned (Windows-1252): the priority text to
// store, the invitees note built by SetPeople, the message id, the due date
// in the "%Y/%m/%d %H:%M" form, the Description to store (marker prefix
// included: "[G] " accepted group task, "[P] " proposed, "[GP] " proposed
// group task) and the message text that becomes the note's user text.
//
// The to-do window helpers live here too: the date filter, the removal
// window and the write-back window, all from one "now" and the two window
// sizes in days (0..25000; the arithmetic is 64-bit).
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "platform/win/WinDef.h"

struct CGwiseTask {
  std::string m_Priority;
  std::string m_People;
  std::string m_MessageId;
  std::string m_DueDate;
  std::string m_Subject;
  std::string m_Message;
  LONG m_Accepted = 1;
  LONG m_Group = 0;
  LONG m_Private = 0;
  LONG m_Completed = 0;

  // m_People = LF "People Invited:- " LF + to; m_Group = 1 when `to` is not
  // empty and differs from `userId` regardless of letter case.
  void SetPeople(std::string_view to, std::string_view userId);
};

namespace tasklink {

// The leading decimal number of a priority text (0 when it has none; a
// number too long to matter reads as a large one).
long LeadingNumber(std::string_view text);

// True when GroupWise's priority text may be kept as it is: its leading
// number is 1 to 5. Any other text is repaired to "1" in GroupWise.
inline bool IsUsablePriority(std::string_view text) {
  const long n = LeadingNumber(text);
  return n >= 1 && n <= 5;
}

struct LocalDate {
  int day = 1, month = 1, year = 1970;
};
LocalDate LocalDateOf(time_t when);

// The date filter: the local dates of now - past days and now + future days.
void FilterDates(time_t now, LONG past, LONG future, LocalDate& lower, LocalDate& upper);
// The removal window: now - past days to the last second of now + future days.
void RemovalWindow(time_t now, LONG past, LONG future, time_t& lower, time_t& upper);
// The write-back window: now - past days to now + future days.
void WriteBackWindow(time_t now, LONG past, LONG future, time_t& lower, time_t& upper);

}  // namespace tasklink
