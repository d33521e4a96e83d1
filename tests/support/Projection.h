// Projection: what a record means, as a text that equal records share. Every
// end-to-end comparison of contents goes through these functions, so "the
// same record" means one thing in every test.
//
// Within one side (a handheld before and after a HotSync, GroupWise in two
// runs of one world), Text() keeps every field the side holds except those
// that legitimately differ between equal contents:
//   - handheld records: the record id, the category's index (its name
//     counts), the dirty and busy marks, and a task note's head that the
//     to-do conduit wrote: a GroupWise id, the marker "<<~" and a line break
//     (the conduit's, not the user's; a note without that shape is all the
//     user's);
//   - GroupWise items: the message id.
//
// Across sides (the handheld against GroupWise), Common() keeps only what
// both can hold, in one form for both:
//   - appointments: description or subject, note or message, private, and
//     the span: "DATE HH:MM-HH:MM" for an item within one day (untimed is
//     00:00-00:00: GroupWise has no untimed items; one over midnight of less
//     than a day ends at 23:59 of its first day, as the handheld shows it),
//     or "DATE..DATE" for an item of 24 hours or more, which the handheld
//     holds as a daily repeat from 00:00 to 23:59 and whose times it cannot
//     hold;
//   - tasks: description or subject, note (without the conduit's id) or
//     message, private, completed, priority, and the due day.
//   Line ends in either form and blanks at the end of a line do not count
//   (the calendar conduit turns a carriage return into a blank). Repeats
//   other than the multi-day one, exceptions, alarms, categories and
//   GroupWise's places, invitees and sources belong to one side only.
// HandheldOnly() and GroupWiseOnly() are the rest of a record beside its
// Common() form: what a change on the other side must leave as it was.
//
// HandheldCanHold() says whether the handheld can hold an item's dates at
// all (appointments of years 1904 to 2031, tasks due 1970 to 2031, on the
// desktop's clock); an item it cannot hold has no faithful Common() form on
// the handheld.
#pragma once

#include <ctime>
#include <optional>
#include <string>

#include "tests/support/World.h"

namespace quillet::testing {

std::string Text(const Appointment& a);
std::string Text(const Task& t);
std::string Text(const GwItem& g);

std::string Common(const Appointment& a);
std::string Common(const Task& t);
std::string Common(const GwItem& g);

std::string HandheldOnly(const Appointment& a);
std::string HandheldOnly(const Task& t);
std::string GroupWiseOnly(const GwItem& g);

bool HandheldCanHold(const GwItem& g);

// A task note without the head the to-do conduit keeps there.
std::string UserNote(const std::string& note);
// A note as Common() compares it.
std::string NormalNote(const std::string& note);

// Seconds since 1970 of "YYYY/MM/DD HH:MM" or "YYYY-MM-DD" (00:00) in local
// time (the pinned TZ); -1 for a text of neither form.
std::optional<std::time_t> LocalSeconds(const std::string& text);

}  // namespace quillet::testing
