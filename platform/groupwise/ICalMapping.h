// ICalMapping: GroupWise items as iCalendar (libical), both ways.
//
// An appointment is a VEVENT, a task a VTODO:
//   subject SUMMARY, message DESCRIPTION, place LOCATION, begin/end
//   DTSTART/DTEND (or DURATION), due DUE, private CLASS (PRIVATE or
//   CONFIDENTIAL), completed STATUS/COMPLETED, priority PRIORITY (1-5 on
//   1,3,5,7,9; any other text in X-QUILLET-PRIORITY), to the ATTENDEEs other
//   than the owner (their CN, else their address, joined by ";"), accepted
//   the owner's PARTSTAT (accepted when the owner is no attendee), source
//   from ORGANIZER and ATTENDEE (inbox: organised by another; outbox:
//   organised by the owner for others; X-QUILLET-SOURCE where the people
//   cannot say it).
// Times with a TZID or in UTC are read in local time (TZ); floating times as
// they stand. An all-day event [D, E) is the untimed form: begin D 00:00,
// end (E - 1 day) 00:00; an appointment written with both times at 00:00
// becomes all-day again. A task without DTSTART begins at its DUE, or today.
//
// Writing changes only the properties whose item field changed, so every
// other property, parameter and component of the resource is kept as it
// was. A repeating event is listed as its occurrences; writing one
// occurrence makes (or changes) its override (RECURRENCE-ID), removing one
// adds an EXDATE; the series itself is never changed.
#pragma once

#include "platform/groupwise/ItemStore.h"

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct icalcomponent_impl;

namespace quillet::gw {

// One VCALENDAR object, owned.
class Calendar {
 public:
  // nullptr with *error when `text` is not one iCalendar object.
  static std::unique_ptr<Calendar> Parse(const std::string& text, std::string* error);
  // A new, empty VCALENDAR with our PRODID.
  static std::unique_ptr<Calendar> New();
  ~Calendar();
  Calendar(const Calendar&) = delete;
  Calendar& operator=(const Calendar&) = delete;

  std::string Text() const;
  // The UID of its first event or to-do; empty when it has none.
  std::string Uid() const;
  icalcomponent_impl* Root() { return root_; }

 private:
  explicit Calendar(icalcomponent_impl* root) : root_(root) {}
  icalcomponent_impl* root_;
};

// Who the mailbox owner is among a resource's people: an ATTENDEE or
// ORGANIZER whose CN, address or address before the "@" is `id` (letter
// case aside).
struct OwnerId {
  std::string id;
};

// The items of a resource: its occurrences that begin in [from, to) for a
// repeating event, else its one item. Each id is baseId, or baseId + "@" +
// the occurrence's key (its RECURRENCE-ID).
std::vector<Item> ItemsOf(Calendar& cal, const std::string& baseId, const OwnerId& owner, std::time_t from,
                          std::time_t to);
// The item of occurrence `key` ("" for the resource's one item); nullopt
// when the resource has no such occurrence.
std::optional<Item> ItemOf(Calendar& cal, const std::string& baseId, const std::string& key, const OwnerId& owner);
// Writes `after` over occurrence `key`; false when there is none.
bool WriteItem(Calendar& cal, const std::string& key, const Item& after, const OwnerId& owner);
// Removes occurrence `key` of a repeating event. kWholeResource: the
// resource holds nothing else and is to be deleted whole.
enum class Removal { kWritten, kWholeResource, kNotFound };
Removal RemoveOccurrence(Calendar& cal, const std::string& key);
// A new calendar object holding `item` with this UID.
std::unique_ptr<Calendar> NewCalendar(const Item& item, const std::string& uid, const OwnerId& owner);

// Splits a message id into the resource's id and the occurrence key.
void SplitId(const std::string& id, std::string* base, std::string* key);

// One .ics text holding every item (UIDs made from the message ids).
std::string ExportCalendar(const std::vector<Item>& items, const OwnerId& owner);
// Every event and to-do of an .ics text as items (ids empty; a repeating
// event as its occurrences between `from` and `to`); nullopt with *error
// for a text that is not iCalendar.
std::optional<std::vector<Item>> ImportCalendar(const std::string& text, const OwnerId& owner, std::time_t from,
                                                std::time_t to, std::string* error);
// Empty when `text` parses as iCalendar and libical finds no fault in it
// (its restriction check); else the faults.
std::string ValidateCalendar(const std::string& text);

// The local "YYYY/MM/DD HH:MM" of a moment; the moment of such a text.
std::string LocalText(std::time_t t);
std::optional<std::time_t> LocalMoment(const std::string& text);

}  // namespace quillet::gw
