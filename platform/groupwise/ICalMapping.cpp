/*
 * Turns iCalendar text into Item records and writes changed Items back, with libical's component
 * tree as the working form. Calendar::Parse or Calendar::New builds the tree; ItemsOf and ItemOf
 * read Items from it, and WriteItem reads the present Item again so that Apply writes just the
 * fields that differ. An occurrence of a repeating event is named by a key made from its original
 * start, and an override with that key replaces what the rule yields. Item times are local
 * wall-clock texts, converted to and from each property's own form. Component pointers taken from
 * Root() die with the Calendar, which frees the tree.
 */
#include "platform/groupwise/ICalMapping.h"

#include <libical/ical.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "platform/groupwise/Base64.h"
#include "platform/groupwise/Dates.h"
#include "platform/win/AsciiText.h"

namespace quillet::gw {

namespace {

constexpr const char* kProdId = "-//Quillet//GroupWise stand-in//EN";
// Holds a priority text that is not a single digit from 1 to 5, which PRIORITY could not give
// back.
constexpr const char* kPriorityX = "X-QUILLET-PRIORITY";
// Holds the item's source where organizer and attendees would imply a different one.
constexpr const char* kSourceX = "X-QUILLET-SOURCE";
// Limits the iterator steps taken for each rule in Expand, so a rule without an end cannot run on.
// Steps before the wanted span count too, not just the hits inside it.
constexpr int kMaxOccurrences = 20000;

// Changes ASCII letters alone and ignores the locale, so the bytes of UTF-8 names pass through
// untouched.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// libical's getters return null for an absent value, and building a std::string from null is
// undefined.
std::string Str(const char* s) { return s ? s : ""; }

// ---- times ---------------------------------------------------------------

// How a time property is written: a date, floating, UTC, or in a zone.
struct Form {
  bool date = false;
  bool floating = false;
  icaltimezone* zone = nullptr;  // null and !floating: UTC
};

// The value of a time property with its TZID resolved against the calendar
// (or libical's built-in zones).
icaltimetype TimeOf(icalcomponent* vcal, icalproperty* p) {
  // The value alone does not tell its zone: the TZID is a parameter of the property, so it has to
  // be looked up here before the time can be compared or converted.
  icalvalue* v = icalproperty_get_value(p);
  if (!v) return icaltime_null_time();
  icaltimetype t = icalvalue_get_datetimedate(v);
  // Dates and UTC times have no zone to look up.
  if (icaltime_is_null_time(t) || t.is_date || icaltime_is_utc(t)) return t;
  if (icalparameter* tz = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER)) {
    const char* id = icalparameter_get_tzid(tz);
    // The calendar's own VTIMEZONE comes first, as it defines what the TZID means there. After it
    // the name is tried as a libical TZID, then as a plain location name.
    icaltimezone* zone = vcal && id ? icalcomponent_get_timezone(vcal, id) : nullptr;
    if (!zone && id) zone = icaltimezone_get_builtin_timezone_from_tzid(id);
    if (!zone && id) zone = icaltimezone_get_builtin_timezone(id);
    // This tags the time with the zone and leaves the clock digits as they are; it does not
    // convert. If no zone was found, the value stays as read.
    if (zone) t = icaltime_set_timezone(&t, zone);
  }
  return t;
}

// The date test must come first: a date has no zone and is not UTC, so it would otherwise pass for
// floating. UTC is told from floating by `floating` alone, since both have a null zone.
Form FormOf(const icaltimetype& t) {
  Form f;
  if (t.is_date) f.date = true;
  else if (icaltime_is_utc(t)) f.zone = nullptr;
  else if (t.zone) f.zone = const_cast<icaltimezone*>(t.zone);
  else f.floating = true;
  return f;
}

// The moment of a time value; floating times and dates are local wall clock.
std::time_t MomentOf(const icaltimetype& t) {
  if (!t.is_date && icaltime_is_utc(t)) return icaltime_as_timet(t);
  if (!t.is_date && t.zone) return icaltime_as_timet_with_zone(t, t.zone);
  // What gets here is a date or a floating time, so the C library's local zone decides the moment.
  // A date counts as local midnight.
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.is_date ? 0 : t.hour;
  tm.tm_min = t.is_date ? 0 : t.minute;
  tm.tm_sec = t.is_date ? 0 : t.second;
  // -1 lets mktime find out whether daylight saving time applies on that day.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// Gives the local wall-clock text that Items hold. A date becomes midnight, a floating time keeps
// its digits, and a UTC or zoned time is converted through its moment, so 08:00Z reads as 10:00
// where local time is two hours ahead.
std::string TextOf(const icaltimetype& t) {
  if (t.is_date) return FormatDate(t.year, t.month, t.day) + " 00:00";
  if (!icaltime_is_utc(t) && !t.zone) return FormatDateTime(DateTime{t.year, t.month, t.day, t.hour, t.minute});
  return LocalText(MomentOf(t));
}

// The wall-clock time of a moment in `zone` (null: UTC), tagged with it.
icaltimetype InZone(std::time_t moment, icaltimezone* zone) {
  icaltimetype t = icaltime_from_timet_with_zone(moment, 0, zone ? zone : icaltimezone_get_utc_timezone());
  // TextOf, KeyOf and FormOf tell a zoned time from a floating one by this field, so it must be
  // set.
  if (zone) t.zone = zone;
  return t;
}

// Takes the day and ignores the time of day. Text that does not parse gives libical's null date.
icaltimetype DayOf(const std::string& local) {
  auto d = ParseDateTime(local);
  icaltimetype t = icaltime_null_date();
  if (!d) return t;
  t.year = d->year;
  t.month = d->month;
  t.day = d->day;
  t.is_date = 1;
  return t;
}

// The reverse of TextOf: local text is written in the form `f` asks for. Text that does not parse
// gives a null time, which SetTime takes as "remove the property".
icaltimetype ToIcal(const std::string& local, const Form& f) {
  if (f.date) return DayOf(local);
  auto d = ParseDateTime(local);
  if (!d) return icaltime_null_time();
  // A floating time has no moment, so the digits are copied and not converted. Seconds stay 0, as
  // the text has none.
  if (f.floating) {
    icaltimetype t = icaltime_null_time();
    t.year = d->year;
    t.month = d->month;
    t.day = d->day;
    t.hour = d->hour;
    t.minute = d->minute;
    return t;
  }
  // Goes through the moment: with local time two hours ahead of UTC, "10:00" and a null zone give
  // 08:00 UTC. The fallback 0 is not reached, because the same text has just been parsed above.
  return InZone(LocalMoment(local).value_or(0), f.zone);
}

// libical's duration keeps its sign apart from an unsigned day count, so -1 becomes is_neg with
// days = 1.
icaltimetype AddDays(icaltimetype t, int days) {
  icaldurationtype d = icaldurationtype_null_duration();
  d.is_neg = days < 0;
  d.days = static_cast<unsigned>(days < 0 ? -days : days);
  return icaltime_add(t, d);
}

// A new time property of `kind` with value t (VALUE=DATE and TZID as needed).
icalproperty* NewTimeProperty(icalproperty_kind kind, const icaltimetype& t) {
  // The caller owns the new property until it is added to a component.
  icalproperty* p = icalproperty_new(kind);
  icalproperty_set_value(p, t.is_date ? icalvalue_new_date(t) : icalvalue_new_datetime(t));
  // DTSTART and the other time properties default to DATE-TIME, so a date has to say what it is.
  if (t.is_date) icalproperty_add_parameter(p, icalparameter_new_value(ICAL_VALUE_DATE));
  // UTC is marked by the "Z" of the value and a floating time must stay without a zone, so neither
  // gets a TZID.
  if (!t.is_date && t.zone && !icaltime_is_utc(t)) {
    // A zone the calendar names without a VTIMEZONE is one of libical's
    // own: it keeps the name the calendar gave it.
    icaltimezone* zone = const_cast<icaltimezone*>(t.zone);
    const char* location = icaltimezone_get_location(zone);
    // Compares the zone objects, not their names: a VTIMEZONE in the calendar may have the
    // location of a built-in zone, yet it is another object and keeps its own TZID.
    const bool builtin = location && icaltimezone_get_builtin_timezone(location) == zone;
    icalproperty_add_parameter(p, icalparameter_new_tzid(builtin ? location : icaltimezone_get_tzid(zone)));
  }
  return p;
}

// Starts again from the first property each round, so no iterator has to outlive a removal.
// Removing only detaches the property, which is why it is freed here as well.
void RemoveAll(icalcomponent* c, icalproperty_kind kind) {
  while (icalproperty* p = icalcomponent_get_first_property(c, kind)) {
    icalcomponent_remove_property(c, p);
    icalproperty_free(p);
  }
}

// Leaves at most one property of the kind; a null time leaves none.
void SetTime(icalcomponent* c, icalproperty_kind kind, const icaltimetype& t) {
  RemoveAll(c, kind);
  if (!icaltime_is_null_time(t)) icalcomponent_add_property(c, NewTimeProperty(kind, t));
}

// The occurrence key of a start time: its RECURRENCE-ID as one text.
std::string KeyOf(const icaltimetype& t) {
  // The three forms cannot be mistaken for each other: "20240305" is a date, "20240305T090000"
  // floating, "20240305T080000Z" a fixed moment. Keys are part of item ids, so a change of format
  // would break the ids already handed out.
  char buf[32];
  if (t.is_date) {
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", t.year, t.month, t.day);
  } else if (!icaltime_is_utc(t) && !t.zone) {
    std::snprintf(buf, sizeof buf, "%04d%02d%02dT%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  } else {
    // Zoned times are keyed in UTC, so a RECURRENCE-ID written in another zone than DTSTART still
    // matches its occurrence. 09:00 in a zone one hour ahead gives "T080000Z".
    const icaltimetype u = icaltime_from_timet_with_zone(MomentOf(t), 0, icaltimezone_get_utc_timezone());
    std::snprintf(buf, sizeof buf, "%04d%02d%02dT%02d%02d%02dZ", u.year, u.month, u.day, u.hour, u.minute, u.second);
  }
  return buf;
}

// ---- components ----------------------------------------------------------

bool IsItemKind(icalcomponent* c) {
  // Other components, such as VTIMEZONE, are passed over by every reader that goes through
  // ItemComponents.
  const icalcomponent_kind k = icalcomponent_isa(c);
  return k == ICAL_VEVENT_COMPONENT || k == ICAL_VTODO_COMPONENT;
}

// Collects the components first, so that callers may add or remove some while they loop; libical
// keeps the position of a walk in the parent component. A bare VEVENT or VTODO counts as its own
// single item.
std::vector<icalcomponent*> ItemComponents(icalcomponent* vcal) {
  std::vector<icalcomponent*> out;
  if (IsItemKind(vcal)) {
    out.push_back(vcal);
    return out;
  }
  for (icalcomponent* c = icalcomponent_get_first_component(vcal, ICAL_ANY_COMPONENT); c;
       c = icalcomponent_get_next_component(vcal, ICAL_ANY_COMPONENT))
    if (IsItemKind(c)) out.push_back(c);
  return out;
}

// The master is the first item component without a RECURRENCE-ID. Null is an ordinary result: a
// calendar may hold nothing but overrides, and callers must check for it.
icalcomponent* Master(icalcomponent* vcal) {
  for (icalcomponent* c : ItemComponents(vcal))
    if (!icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY)) return c;
  return nullptr;
}

// Just events are treated as series. A to-do with an RRULE is read and written as one item.
bool Repeats(icalcomponent* c) {
  return icalcomponent_isa(c) == ICAL_VEVENT_COMPONENT &&
         (icalcomponent_get_first_property(c, ICAL_RRULE_PROPERTY) ||
          icalcomponent_get_first_property(c, ICAL_RDATE_PROPERTY));
}

// Every X- property is of the same libical kind, so the name has to be compared; upper and lower
// case count as different.
icalproperty* XProperty(icalcomponent* c, const char* name) {
  for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_X_PROPERTY); p;
       p = icalcomponent_get_next_property(c, ICAL_X_PROPERTY))
    if (Str(icalproperty_get_x_name(p)) == name) return p;
  return nullptr;
}

// Replaces all properties of that name; an empty value only removes them, which callers use to
// clear one.
void SetX(icalcomponent* c, const char* name, const std::string& value) {
  while (icalproperty* p = XProperty(c, name)) {
    icalcomponent_remove_property(c, p);
    icalproperty_free(p);
  }
  if (value.empty()) return;
  icalproperty* p = icalproperty_new_x(value.c_str());
  icalproperty_set_x_name(p, name);
  icalcomponent_add_property(c, p);
}

// iCalendar text cannot hold a carriage return, libical drops a backspace or
// a form feed inside a value and the blanks a value begins with. Such a text
// is written plainly (line feeds only, without those controls) and exactly
// (base64) in X-QUILLET-<NAME>, which is read back only while the plain
// property still says the same.

// The text as an iCalendar value can hold it: a carriage return is a line
// end, and backspaces and form feeds go.
std::string Writable(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\b' || text[i] == '\f') continue;
    // In "a\r\nb" the carriage return is dropped, as the line feed after it ends the line; in
    // "a\rb" it turns into the line feed. Both give two lines.
    if (text[i] != '\r') out.push_back(text[i]);
    else if (i + 1 >= text.size() || text[i + 1] != '\n') out.push_back('\n');
  }
  return out;
}

// What survives of a text written plainly and read again.
std::string Plain(const std::string& text) {
  const std::string t = Writable(text);
  // Blanks are cut at both ends, so the comparisons made with this do not depend on whether a
  // reader or writer kept them. A text of blanks alone comes out empty.
  const size_t a = t.find_first_not_of(" \t");
  if (a == std::string::npos) return {};
  return t.substr(a, t.find_last_not_of(" \t") - a + 1);
}

// For SUMMARY this gives "X-QUILLET-SUMMARY".
std::string ExactName(icalproperty_kind kind) { return std::string("X-QUILLET-") + icalproperty_kind_to_string(kind); }

std::string TextProperty(icalcomponent* c, icalproperty_kind kind) {
  icalproperty* p = icalcomponent_get_first_property(c, kind);
  // Without the plain property the text is empty, even if an exact copy is still there.
  if (!p) return {};
  icalvalue* v = icalproperty_get_value(p);
  const std::string plain = v ? Str(icalvalue_get_text(v)) : "";
  // The exact copy counts only while it reduces to the same plain text. If another program edited
  // the plain property, the two differ and the edit wins over the older copy.
  if (icalproperty* x = XProperty(c, ExactName(kind).c_str()))
    if (auto exact = Unbase64(Str(icalproperty_get_x(x))); exact && Plain(*exact) == Plain(plain))
      return *exact;
  return plain;
}

void SetTextProperty(icalcomponent* c, icalproperty_kind kind, const std::string& text) {
  RemoveAll(c, kind);
  const std::string exact = ExactName(kind);
  // Runs for every text, so a stale exact copy goes as well. "a\r\nb" reduces to "a\nb", which
  // differs, so base64 is stored; "a\nb" reduces to itself and needs no copy.
  SetX(c, exact.c_str(), Plain(text) == text ? "" : Base64(text));
  // An empty text is stored as no property at all, which TextProperty reads back as empty.
  if (text.empty()) return;
  icalproperty* p = icalproperty_new(kind);
  icalproperty_set_value(p, icalvalue_new_text(Writable(text).c_str()));
  icalcomponent_add_property(c, p);
}

// ---- people --------------------------------------------------------------

std::string Address(icalproperty* p) {
  icalvalue* v = icalproperty_get_value(p);
  std::string a = v ? Str(icalvalue_as_ical_string(v)) : "";
  // 7 is the length of "mailto:", which may come in any case. An address with another scheme is
  // kept whole.
  if (Lower(a.substr(0, 7)) == "mailto:") a = a.substr(7);
  return a;
}

std::string DisplayName(icalproperty* p) {
  // The common name is preferred because NewPerson stores a plain name there; that way a name
  // written to the calendar is read back unchanged.
  if (icalparameter* cn = icalproperty_get_first_parameter(p, ICAL_CN_PARAMETER)) {
    const std::string name = Str(icalparameter_get_cn(cn));
    if (!name.empty()) return name;
  }
  return Address(p);
}

bool IsOwner(icalproperty* p, const OwnerId& owner) {
  // Without this an empty id would match an attendee whose address or name is empty.
  if (owner.id.empty()) return false;
  const std::string id = Lower(owner.id);
  const std::string address = Lower(Address(p));
  if (address == id || address.substr(0, address.find('@')) == id) return true;
  if (icalparameter* cn = icalproperty_get_first_parameter(p, ICAL_CN_PARAMETER))
    if (Lower(Str(icalparameter_get_cn(cn))) == id) return true;
  return false;
}

// A copied list for the same reason as in ItemComponents: WritePeople detaches attendees while it
// loops over them.
std::vector<icalproperty*> Attendees(icalcomponent* c) {
  std::vector<icalproperty*> out;
  for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_ATTENDEE_PROPERTY); p;
       p = icalcomponent_get_next_property(c, ICAL_ATTENDEE_PROPERTY))
    out.push_back(p);
  return out;
}

icalproperty* OwnerAttendee(icalcomponent* c, const OwnerId& owner) {
  for (icalproperty* p : Attendees(c))
    if (IsOwner(p, owner)) return p;
  return nullptr;
}

std::vector<std::string> Names(const std::string& to) {
  std::vector<std::string> out;
  size_t pos = 0;
  // The bound includes the end so that the last name, which has no ";" after it, is handled by the
  // same code. "a; b;;" gives "a" and "b": blanks are trimmed and empty pieces dropped.
  while (pos <= to.size()) {
    const size_t semi = std::min(to.find(';', pos), to.size());
    const std::string name(quillet::win::TrimBlanks(std::string_view(to).substr(pos, semi - pos)));
    if (!name.empty()) out.push_back(name);
    pos = semi + 1;
  }
  return out;
}

icalproperty* NewPerson(icalproperty_kind kind, const std::string& name) {
  icalproperty* p = icalproperty_new(kind);
  icalproperty_set_value(p, icalvalue_new_caladdress(("mailto:" + name).c_str()));
  // A name without "@" is no real address, so it is also put in CN, where DisplayName finds it
  // again and WritePeople can match it.
  if (name.find('@') == std::string::npos) icalproperty_add_parameter(p, icalparameter_new_cn(name.c_str()));
  return p;
}

// Judges by the people alone: no organizer means personal, another organizer means inbox, the
// owner as organizer means outbox if anyone else attends and personal otherwise. With an empty
// owner id IsOwner matches nobody, so any organizer gives inbox.
Source DerivedSource(icalcomponent* c, const OwnerId& owner) {
  icalproperty* org = icalcomponent_get_first_property(c, ICAL_ORGANIZER_PROPERTY);
  if (!org) return Source::kPersonal;
  if (!IsOwner(org, owner)) return Source::kInbox;
  for (icalproperty* p : Attendees(c))
    if (!IsOwner(p, owner)) return Source::kOutbox;
  return Source::kPersonal;
}

// ---- priority ------------------------------------------------------------

std::string PriorityText(icalcomponent* c) {
  if (icalproperty* p = icalcomponent_get_first_property(c, ICAL_PRIORITY_PROPERTY)) {
    const int v = icalproperty_get_priority(p);
    // Folds iCalendar's 1 to 9 into 1 to 5 by integer division: 1 and 2 give 1, 3 and 4 give 2, 5
    // gives 3, 9 gives 5. The value 0 means undefined and falls through to the X- property.
    if (v >= 1 && v <= 9) return std::to_string((v + 1) / 2);
  }
  if (icalproperty* x = XProperty(c, kPriorityX)) return Str(icalproperty_get_x(x));
  return {};
}

void SetPriorityText(icalcomponent* c, const std::string& text) {
  // Both places are cleared first, because a PRIORITY left behind would hide the X- text when
  // read.
  RemoveAll(c, ICAL_PRIORITY_PROPERTY);
  SetX(c, kPriorityX, "");
  // Digit n becomes 2n - 1, so 1, 3 and 5 are stored as 1, 5 and 9, and PriorityText turns them
  // back into the same digit. Any other text goes to the X- property, and an empty text leaves
  // neither.
  if (text.size() == 1 && text[0] >= '1' && text[0] <= '5')
    icalcomponent_add_property(c, icalproperty_new_priority(2 * (text[0] - '0') - 1));
  else
    SetX(c, kPriorityX, text);
}

// ---- one component as an item ----------------------------------------------

std::string Today() {
  // The variable fixes the current day; its first 16 characters are parsed as date and time. If it
  // is unset, shorter or does not parse, the system clock is used.
  if (const char* now = std::getenv("QUILLET_NOW"); now && std::strlen(now) >= 16)
    if (auto d = ParseDateTime(std::string_view(now, 16))) return FormatDate(d->year, d->month, d->day) + " 00:00";
  return LocalText(std::time(nullptr)).substr(0, 10) + " 00:00";
}

// The start and the length of an event in seconds (dates: whole days).
struct Span {
  icaltimetype start = icaltime_null_time();
  // The end is exclusive, as in iCalendar: for dates it is the day after the last one.
  icaltimetype end = icaltime_null_time();
};

Span SpanOf(icalcomponent* vcal, icalcomponent* c) {
  Span s;
  if (icalproperty* p = icalcomponent_get_first_property(c, ICAL_DTSTART_PROPERTY)) s.start = TimeOf(vcal, p);
  // Without a start both ends stay null, even if there is a DTEND.
  if (icaltime_is_null_time(s.start)) return s;
  if (icalproperty* e = icalcomponent_get_first_property(c, ICAL_DTEND_PROPERTY)) {
    s.end = TimeOf(vcal, e);
  } else if (icalproperty* d = icalcomponent_get_first_property(c, ICAL_DURATION_PROPERTY)) {
    s.end = icaltime_add(s.start, icalproperty_get_duration(d));
  } else {
    // With neither DTEND nor DURATION, iCalendar gives a date event one day and a timed event no
    // length.
    s.end = s.start.is_date ? AddDays(s.start, 1) : s.start;
  }
  return s;
}

// Items hold the last day of a whole-day event, not the exclusive end. WriteDates adds the day
// again, so the two must be changed together.
void SetSpanTexts(const Span& s, Item* it) {
  if (icaltime_is_null_time(s.start)) return;
  it->begin = TextOf(s.start);
  if (s.start.is_date) {
    // DTSTART on 5 March with DTEND on 7 March has its last day on 6 March, so the end text is
    // that day at 00:00.
    icaltimetype last = icaltime_is_null_time(s.end) ? s.start : AddDays(s.end, -1);
    // An end on or before the start day would put the last day before the first; the event then
    // counts as one day.
    if (icaltime_compare_date_only(last, s.start) < 0) last = s.start;
    last.is_date = 1;
    it->end = TextOf(last);
  } else {
    it->end = icaltime_is_null_time(s.end) ? *it->begin : TextOf(s.end);
  }
}

// Reads just what the component holds, without filling anything in. NewCalendar depends on that;
// other readers go through ReadItem.
Item ItemFrom(icalcomponent* vcal, icalcomponent* c, const OwnerId& owner) {
  Item it;
  const bool task = icalcomponent_isa(c) == ICAL_VTODO_COMPONENT;
  it.kind = task ? Kind::kTask : Kind::kAppointment;
  it.subject = TextProperty(c, ICAL_SUMMARY_PROPERTY);
  it.message = TextProperty(c, ICAL_DESCRIPTION_PROPERTY);
  if (!task) it.place = TextProperty(c, ICAL_LOCATION_PROPERTY);
  std::string to;
  for (icalproperty* p : Attendees(c)) {
    // The owner is left out of the recipients; the owner's own answer is read into `accepted`
    // below.
    if (IsOwner(p, owner)) continue;
    if (!to.empty()) to += ";";
    to += DisplayName(p);
  }
  it.to = to;
  if (task) {
    if (icalproperty* p = icalcomponent_get_first_property(c, ICAL_DTSTART_PROPERTY)) it.begin = TextOf(TimeOf(vcal, p));
    if (icalproperty* p = icalcomponent_get_first_property(c, ICAL_DUE_PROPERTY)) it.due = TextOf(TimeOf(vcal, p));
    it.priority = PriorityText(c);
    icalproperty* status = icalcomponent_get_first_property(c, ICAL_STATUS_PROPERTY);
    // Either sign is enough, since programs may write only one of the two. That is why Apply
    // clears both when the state changes.
    it.completed = (status && icalproperty_get_status(status) == ICAL_STATUS_COMPLETED) ||
                   icalcomponent_get_first_property(c, ICAL_COMPLETED_PROPERTY) != nullptr;
  } else {
    SetSpanTexts(SpanOf(vcal, c), &it);
  }
  if (icalproperty* cls = icalcomponent_get_first_property(c, ICAL_CLASS_PROPERTY)) {
    const icalproperty_class v = icalproperty_get_class(cls);
    it.isPrivate = v == ICAL_CLASS_PRIVATE || v == ICAL_CLASS_CONFIDENTIAL;
  }
  // An owner who is not listed leaves `accepted` at the Item's default. An owner listed without a
  // PARTSTAT has not accepted.
  if (icalproperty* me = OwnerAttendee(c, owner)) {
    icalparameter* ps = icalproperty_get_first_parameter(me, ICAL_PARTSTAT_PARAMETER);
    it.accepted = ps && icalparameter_get_partstat(ps) == ICAL_PARTSTAT_ACCEPTED;
  }
  // The people give the source first; a stated X-QUILLET-SOURCE then replaces it if it parses.
  it.source = DerivedSource(c, owner);
  if (icalproperty* x = XProperty(c, kSourceX))
    if (auto s = ParseSource(Str(icalproperty_get_x(x)))) it.source = *s;
  return it;
}

// The item as read, with a task's missing begin filled in (not written).
Item ReadItem(icalcomponent* vcal, icalcomponent* c, const OwnerId& owner) {
  Item it = ItemFrom(vcal, c, owner);
  // WriteItem takes its `before` from here too, so a filled-in begin that comes back unchanged
  // compares equal and is not written to the calendar.
  if (it.kind == Kind::kTask && !it.begin) it.begin = it.due ? *it.due : Today();
  return it;
}

// ---- writing one component -------------------------------------------------

bool AtMidnight(const std::optional<std::string>& t) { return t && t->size() == 16 && t->substr(11) == "00:00"; }

// Where a time is to be written: the form of what the property holds now,
// else UTC; a date only at midnight.
Form FormFor(icalcomponent* vcal, icalcomponent* c, icalproperty_kind kind, const std::string& value) {
  Form f;
  if (icalproperty* p = icalcomponent_get_first_property(c, kind)) {
    f = FormOf(TimeOf(vcal, p));
    // A date cannot hold a time of day, so such a value falls back to UTC. The clock part starts
    // at character 11, and substr throws on a text shorter than that.
    if (f.date && value.substr(11) != "00:00") f = Form{};
  }
  return f;
}

void WriteDates(icalcomponent* vcal, icalcomponent* c, const Item& before, const Item& after) {
  if (after.kind == Kind::kAppointment) {
    // Unchanged dates are not rewritten, so zone, seconds and a DURATION stay as the calendar had
    // them.
    if (before.begin == after.begin && before.end == after.end) return;
    if (!after.begin) {
      RemoveAll(c, ICAL_DTSTART_PROPERTY);
      RemoveAll(c, ICAL_DTEND_PROPERTY);
      RemoveAll(c, ICAL_DURATION_PROPERTY);
      return;
    }
    const std::string end = after.end.value_or(*after.begin);
    // An event may have DTEND or DURATION but not both, and DTEND is written below.
    RemoveAll(c, ICAL_DURATION_PROPERTY);
    // Midnight to midnight means whole days, and the end names the last one: 5 March to 6 March is
    // written as DTSTART 5 March and DTEND 7 March. Equal begin and end make one day. The texts
    // compare correctly as strings because year, month and day come first at fixed width.
    if (AtMidnight(after.begin) && AtMidnight(end) && end >= *after.begin) {
      SetTime(c, ICAL_DTSTART_PROPERTY, DayOf(*after.begin));
      SetTime(c, ICAL_DTEND_PROPERTY, AddDays(DayOf(end), 1));
      return;
    }
    // The form has to be taken before SetTime removes the property it is read from. Start and end
    // share it, so both stay in the same zone.
    Form f = FormFor(vcal, c, ICAL_DTSTART_PROPERTY, *after.begin);
    // A whole-day event may now end at 15:00 while still beginning at midnight; FormFor then says
    // date, which would lose the hours. With the flag cleared the form is UTC.
    f.date = false;
    SetTime(c, ICAL_DTSTART_PROPERTY, ToIcal(*after.begin, f));
    SetTime(c, ICAL_DTEND_PROPERTY, ToIcal(end, f));
    return;
  }
  if (before.begin != after.begin) {
    if (after.begin)
      SetTime(c, ICAL_DTSTART_PROPERTY, ToIcal(*after.begin, FormFor(vcal, c, ICAL_DTSTART_PROPERTY, *after.begin)));
    else
      RemoveAll(c, ICAL_DTSTART_PROPERTY);
  }
  if (before.due != after.due) {
    if (after.due)
      SetTime(c, ICAL_DUE_PROPERTY, ToIcal(*after.due, FormFor(vcal, c, ICAL_DUE_PROPERTY, *after.due)));
    else
      RemoveAll(c, ICAL_DUE_PROPERTY);
  }
  // A to-do's DTSTART and DUE are of one value type.
  icalproperty* s = icalcomponent_get_first_property(c, ICAL_DTSTART_PROPERTY);
  icalproperty* d = icalcomponent_get_first_property(c, ICAL_DUE_PROPERTY);
  // Each of the two was written in its own form, so one may now be a date and the other a time.
  if (s && d && TimeOf(vcal, s).is_date != TimeOf(vcal, d).is_date) {
    icalproperty* day = TimeOf(vcal, s).is_date ? s : d;
    // The kind is read now because SetTime frees `day`; the text passed to it is likewise made
    // before the call. The date becomes a UTC time for local midnight.
    const icalproperty_kind kind = icalproperty_isa(day);
    SetTime(c, kind, ToIcal(TextOf(TimeOf(vcal, day)), Form{}));
  }
}

void WritePeople(icalcomponent* c, const Item& before, const Item& after, const OwnerId& owner) {
  if (before.to != after.to) {
    // These properties are detached from the component, so this function owns them until they are
    // added again or freed.
    std::vector<icalproperty*> kept;
    for (icalproperty* p : Attendees(c)) {
      if (IsOwner(p, owner)) continue;
      icalcomponent_remove_property(c, p);
      kept.push_back(p);
    }
    for (const std::string& name : Names(after.to)) {
      // A person who stays keeps the old property, and with it the answer, role and other
      // parameters that an Item does not hold.
      auto same = std::find_if(kept.begin(), kept.end(), [&](icalproperty* p) { return p && DisplayName(p) == name; });
      if (same != kept.end()) {
        // The component owns the property again. Clearing the slot keeps it from being freed below
        // and from being added twice if the name is repeated.
        icalcomponent_add_property(c, *same);
        *same = nullptr;
      } else {
        icalcomponent_add_property(c, NewPerson(ICAL_ATTENDEE_PROPERTY, name));
      }
    }
    // What is left are people no longer named; nothing else holds these properties.
    for (icalproperty* p : kept)
      if (p) icalproperty_free(p);
  }
  // The owner's answer, also where the people written just now name the owner.
  icalproperty* present = OwnerAttendee(c, owner);
  icalparameter* answer = present ? icalproperty_get_first_parameter(present, ICAL_PARTSTAT_PARAMETER) : nullptr;
  // An owner who is not an attendee counts as having accepted, so an entry is needed only to say
  // the opposite.
  const bool accepted = !present || (answer && icalparameter_get_partstat(answer) == ICAL_PARTSTAT_ACCEPTED);
  if (accepted != after.accepted) {
    icalproperty* me = present;
    if (!me && !after.accepted) {
      // With an owner id this entry is one that IsOwner recognises, so the answer is read back and
      // the owner stays out of the recipients.
      me = NewPerson(ICAL_ATTENDEE_PROPERTY, owner.id.empty() ? "owner" : owner.id);
      icalcomponent_add_property(c, me);
    }
    if (me) {
      // Removed first so that the attendee does not end up with two answers.
      icalproperty_remove_parameter_by_kind(me, ICAL_PARTSTAT_PARAMETER);
      icalproperty_add_parameter(
          me, icalparameter_new_partstat(after.accepted ? ICAL_PARTSTAT_ACCEPTED : ICAL_PARTSTAT_NEEDSACTION));
    }
  }
  // The source follows the people where it can; the rest is said outright.
  SetX(c, kSourceX, "");
  // Must follow the attendee changes, since DerivedSource reads them. No ORGANIZER is written
  // here, so a new item that is not personal gets its source stated this way.
  if (DerivedSource(c, owner) != after.source) SetX(c, kSourceX, SourceName(after.source));
}

// Both are set to the same UTC moment, as iCalendar requires UTC for them.
void Stamp(icalcomponent* c) {
  const icaltimetype now = icaltime_current_time_with_zone(icaltimezone_get_utc_timezone());
  RemoveAll(c, ICAL_DTSTAMP_PROPERTY);
  icalcomponent_add_property(c, icalproperty_new_dtstamp(now));
  RemoveAll(c, ICAL_LASTMODIFIED_PROPERTY);
  icalcomponent_add_property(c, icalproperty_new_lastmodified(now));
}

// Writes the fields of `after` that differ from `before` into c.
void Apply(icalcomponent* vcal, icalcomponent* c, const Item& before, const Item& after, const OwnerId& owner) {
  // Only differences are written, so properties and parameters an Item cannot express survive.
  // `after.kind` must fit the component, because the branches below go by it and not by the
  // component's kind.
  if (before.subject != after.subject) SetTextProperty(c, ICAL_SUMMARY_PROPERTY, after.subject);
  if (before.message != after.message) SetTextProperty(c, ICAL_DESCRIPTION_PROPERTY, after.message);
  if (after.kind == Kind::kAppointment && before.place != after.place)
    SetTextProperty(c, ICAL_LOCATION_PROPERTY, after.place);
  WriteDates(vcal, c, before, after);
  if (after.kind == Kind::kTask && before.priority != after.priority) SetPriorityText(c, after.priority);
  // CONFIDENTIAL also reads as private; since only a change is written, it is not turned into
  // PRIVATE by an unrelated edit.
  if (before.isPrivate != after.isPrivate) {
    RemoveAll(c, ICAL_CLASS_PROPERTY);
    if (after.isPrivate) icalcomponent_add_property(c, icalproperty_new_class(ICAL_CLASS_PRIVATE));
  }
  if (after.kind == Kind::kTask && before.completed != after.completed) {
    RemoveAll(c, ICAL_STATUS_PROPERTY);
    RemoveAll(c, ICAL_COMPLETED_PROPERTY);
    icalcomponent_add_property(c, icalproperty_new_status(after.completed ? ICAL_STATUS_COMPLETED
                                                                          : ICAL_STATUS_NEEDSACTION));
    if (after.completed)
      icalcomponent_add_property(
          c, icalproperty_new_completed(icaltime_current_time_with_zone(icaltimezone_get_utc_timezone())));
    // Kept in step only where it exists; an entry without a percentage does not get one.
    if (icalproperty* pc = icalcomponent_get_first_property(c, ICAL_PERCENTCOMPLETE_PROPERTY))
      icalproperty_set_percentcomplete(pc, after.completed ? 100 : 0);
  }
  // Called without a condition, because it compares the people, the answer and the source itself.
  WritePeople(c, before, after, owner);
  Stamp(c);
}

// ---- occurrences -----------------------------------------------------------

struct Occurrence {
  // KeyOf(start), kept so that callers can match it against overrides without working it out
  // again.
  std::string key;
  icaltimetype start;
};

std::vector<icalcomponent*> Overrides(icalcomponent* vcal) {
  std::vector<icalcomponent*> out;
  for (icalcomponent* c : ItemComponents(vcal))
    if (icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY)) out.push_back(c);
  return out;
}

// The component must have a RECURRENCE-ID, as those from Overrides do: the property is used
// without a check.
std::string OverrideKey(icalcomponent* vcal, icalcomponent* c) {
  return KeyOf(TimeOf(vcal, icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY)));
}

// The starts of a repeating master in [from, to), EXDATEs left out.
std::vector<Occurrence> Expand(icalcomponent* vcal, icalcomponent* master, std::time_t from, std::time_t to) {
  std::vector<Occurrence> out;
  icalproperty* sp = icalcomponent_get_first_property(master, ICAL_DTSTART_PROPERTY);
  if (!sp) return out;
  const icaltimetype dtstart = TimeOf(vcal, sp);
  std::set<std::string> excluded, seen;
  for (icalproperty* p = icalcomponent_get_first_property(master, ICAL_EXDATE_PROPERTY); p;
       p = icalcomponent_get_next_property(master, ICAL_EXDATE_PROPERTY)) {
    icaltimetype t = TimeOf(vcal, p);
    // A floating EXDATE takes the series' zone. Otherwise its key would read "20240305T090000"
    // while the occurrence's reads "20240305T080000Z", and the exclusion would not match.
    if (!icaltime_is_utc(t) && !t.zone && !t.is_date && dtstart.zone) t = icaltime_set_timezone(&t, dtstart.zone);
    excluded.insert(KeyOf(t));
  }
  auto take = [&](icaltimetype t) {
    const std::time_t m = MomentOf(t);
    // The span is half open, so neighbouring spans do not both report a start on their border.
    if (m < from || m >= to) return;
    const std::string key = KeyOf(t);
    // DTSTART, the rules and the RDATEs may name the same start; the first one counts.
    if (excluded.count(key) || !seen.insert(key).second) return;
    out.push_back({key, t});
  };
  // DTSTART belongs to the series even if the rule would not produce it.
  take(dtstart);
  for (icalproperty* p = icalcomponent_get_first_property(master, ICAL_RRULE_PROPERTY); p;
       p = icalcomponent_get_next_property(master, ICAL_RRULE_PROPERTY)) {
    const icalrecurrencetype rule = icalproperty_get_rrule(p);
    icalrecur_iterator* it = icalrecur_iterator_new(rule, dtstart);
    // A rule libical will not iterate is skipped; DTSTART, the RDATEs and other rules still count.
    if (!it) continue;
    // A long series is entered near the span, not walked from its start
    // (a rule with COUNT has to be counted from the start).
    if (rule.count == 0 && MomentOf(dtstart) < from - 2 * 86400L) {
      // The new start must have DTSTART's own form: date, zoned, UTC or floating. The clock values
      // for dates and floating times are taken from UTC, which differs from local time by less
      // than a day, so the margin of two days still puts them before `from`.
      icaltimetype near =
          dtstart.is_date ? dtstart : InZone(from - 2 * 86400L, const_cast<icaltimezone*>(dtstart.zone));
      if (dtstart.is_date) {
        const icaltimetype day = InZone(from - 2 * 86400L, nullptr);
        near.year = day.year;
        near.month = day.month;
        near.day = day.day;
      } else if (!icaltime_is_utc(dtstart) && !dtstart.zone) {
        near.zone = nullptr;
      }
      icalrecur_iterator_set_start(it, near);
    }
    for (int n = 0; n < kMaxOccurrences; ++n) {
      icaltimetype t = icalrecur_iterator_next(it);
      if (icaltime_is_null_time(t)) break;
      // The generated time gets DTSTART's form, because MomentOf and KeyOf go by these fields.
      // Without the zone it would be keyed as floating.
      t.is_date = dtstart.is_date;
      if (!t.is_date && !icaltime_is_utc(dtstart)) t.zone = dtstart.zone;
      // A rule yields its starts in order, so the first one at or past the end finishes it.
      if (MomentOf(t) >= to) break;
      take(t);
    }
    icalrecur_iterator_free(it);
  }
  for (icalproperty* p = icalcomponent_get_first_property(master, ICAL_RDATE_PROPERTY); p;
       p = icalcomponent_get_next_property(master, ICAL_RDATE_PROPERTY)) {
    icaldatetimeperiodtype r = icalproperty_get_rdate(p);
    // An RDATE may be a period; its start is then the occurrence, and its own length is not used.
    icaltimetype t = icaltime_is_null_time(r.time) ? r.period.start : r.time;
    if (icaltime_is_null_time(t)) continue;
    // A time without a zone is read again through TimeOf, which applies the property's TZID.
    if (!icaltime_is_utc(t) && !t.zone && !t.is_date) {
      t = TimeOf(vcal, p);
      if (icaltime_is_null_time(t)) t = r.time;
    }
    take(t);
  }
  // DTSTART, each rule and the RDATEs were added in turn, so the whole list is not in order yet.
  std::sort(out.begin(), out.end(),
            [](const Occurrence& a, const Occurrence& b) { return MomentOf(a.start) < MomentOf(b.start); });
  return out;
}

// The item of one occurrence of a master: the master moved to its start.
Item OccurrenceItem(icalcomponent* vcal, icalcomponent* master, const Occurrence& o, const OwnerId& owner) {
  Item it = ReadItem(vcal, master, owner);
  const Span s = SpanOf(vcal, master);
  Span moved;
  moved.start = o.start;
  // The length comes from the master: 09:00 to 10:30 there makes an occurrence at 09:00 on 12
  // March end at 10:30 that day.
  moved.end = icaltime_add(o.start, icaltime_subtract(s.end, s.start));
  moved.end.is_date = o.start.is_date;
  SetSpanTexts(moved, &it);
  return it;
}

std::optional<Occurrence> FindOccurrence(icalcomponent* vcal, icalcomponent* master, const std::string& key) {
  // The key is the occurrence's start; look around it.
  int y, mo, d;
  // The first eight digits are the date in all three key forms. Anything else names no occurrence.
  if (key.size() < 8 || std::sscanf(key.c_str(), "%4d%2d%2d", &y, &mo, &d) != 3) return std::nullopt;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_isdst = -1;
  const std::time_t day = std::mktime(&tm);
  // The key's date may be in UTC while the window starts at local midnight, so the two may be a
  // day apart: "20240305T233000Z" is already 6 March two hours further east. The wide window
  // covers this, and the exact key picks the occurrence.
  for (const Occurrence& o : Expand(vcal, master, day - 2 * 86400, day + 3 * 86400))
    if (o.key == key) return o;
  return std::nullopt;
}

icalcomponent* OverrideFor(icalcomponent* vcal, const std::string& key) {
  for (icalcomponent* c : Overrides(vcal))
    if (OverrideKey(vcal, c) == key) return c;
  return nullptr;
}

}  // namespace

// ---- Calendar --------------------------------------------------------------

std::unique_ptr<Calendar> Calendar::Parse(const std::string& text, std::string* error) {
  // libical may return a tree even for partly broken text, marking what it could not read;
  // ValidateCalendar reports those marks.
  icalcomponent* c = icalparser_parse_string(text.c_str());
  if (!c) {
    *error = "not iCalendar";
    return nullptr;
  }
  if (icalcomponent_isa(c) != ICAL_VCALENDAR_COMPONENT) {
    // A bare event or to-do is wrapped, so the rest can rely on a VCALENDAR root. The wrapper
    // takes ownership of the component.
    if (IsItemKind(c)) {
      icalcomponent* vcal = icalcomponent_new(ICAL_VCALENDAR_COMPONENT);
      icalcomponent_add_component(vcal, c);
      c = vcal;
    } else {
      icalcomponent_free(c);
      *error = "not an iCalendar object (no VCALENDAR)";
      return nullptr;
    }
  }
  // The Calendar owns the tree from here and frees it in its destructor.
  return std::unique_ptr<Calendar>(new Calendar(c));
}

std::unique_ptr<Calendar> Calendar::New() {
  icalcomponent* c = icalcomponent_new(ICAL_VCALENDAR_COMPONENT);
  // iCalendar requires both VERSION and PRODID.
  icalcomponent_add_property(c, icalproperty_new_version("2.0"));
  icalcomponent_add_property(c, icalproperty_new_prodid(kProdId));
  return std::unique_ptr<Calendar>(new Calendar(c));
}

Calendar::~Calendar() { icalcomponent_free(root_); }

std::string Calendar::Text() const {
  // The _r variant returns a buffer that belongs to the caller, hence the free below.
  char* s = icalcomponent_as_ical_string_r(root_);
  std::string out = s ? s : "";
  free(s);
  return out;
}

// A series and its overrides share one UID, so the first that is not empty will do. Empty if there
// is none.
std::string Calendar::Uid() const {
  for (icalcomponent* c : ItemComponents(root_))
    if (const char* uid = icalcomponent_get_uid(c); uid && *uid) return uid;
  return {};
}

// ---- the interface -----------------------------------------------------------

void SplitId(const std::string& id, std::string* base, std::string* key) {
  // Splits at the first "@", so a base id must not contain one: "a1@20240305" gives "a1" and
  // "20240305". Without "@" the key is empty, which means a single item and not an occurrence.
  const size_t at = id.find('@');
  *base = id.substr(0, at);
  *key = at == std::string::npos ? "" : id.substr(at + 1);
}

std::vector<Item> ItemsOf(Calendar& cal, const std::string& baseId, const OwnerId& owner, std::time_t from,
                          std::time_t to) {
  icalcomponent* vcal = cal.Root();
  std::vector<Item> out;
  icalcomponent* master = Master(vcal);
  const std::vector<icalcomponent*> overrides = Overrides(vcal);
  // A single item is returned whatever its date; `from` and `to` limit occurrences of a series and
  // overrides only. Its id has no key.
  if (master && !Repeats(master)) {
    Item it = ReadItem(vcal, master, owner);
    it.id = baseId;
    out.push_back(std::move(it));
    return out;
  }
  std::set<std::string> overridden;
  for (icalcomponent* c : overrides) {
    const std::string key = OverrideKey(vcal, c);
    // Noted before the span is checked: an override moved out of the span must still hide the
    // occurrence it replaces.
    overridden.insert(key);
    Item it = ReadItem(vcal, c, owner);
    const std::time_t begin = it.begin ? LocalMoment(*it.begin).value_or(0) : 0;
    if (begin < from || begin >= to) continue;
    it.id = baseId + "@" + key;
    out.push_back(std::move(it));
  }
  if (master)
    for (const Occurrence& o : Expand(vcal, master, from, to)) {
      if (overridden.count(o.key)) continue;
      Item it = OccurrenceItem(vcal, master, o, owner);
      it.id = baseId + "@" + o.key;
      out.push_back(std::move(it));
    }
  return out;
}

std::optional<Item> ItemOf(Calendar& cal, const std::string& baseId, const std::string& key, const OwnerId& owner) {
  icalcomponent* vcal = cal.Root();
  icalcomponent* master = Master(vcal);
  std::optional<Item> out;
  if (key.empty()) {
    // A series has no item of its own, only its occurrences, so an empty key finds nothing there.
    if (!master || Repeats(master)) return std::nullopt;
    out = ReadItem(vcal, master, owner);
    out->id = baseId;
    return out;
  }
  // The override goes first, since it replaces what the rule gives for this key.
  if (icalcomponent* c = OverrideFor(vcal, key)) {
    out = ReadItem(vcal, c, owner);
  } else if (master && Repeats(master)) {
    if (auto o = FindOccurrence(vcal, master, key)) out = OccurrenceItem(vcal, master, *o, owner);
  }
  if (out) out->id = baseId + "@" + key;
  return out;
}

bool WriteItem(Calendar& cal, const std::string& key, const Item& after, const OwnerId& owner) {
  icalcomponent* vcal = cal.Root();
  icalcomponent* master = Master(vcal);
  if (key.empty()) {
    if (!master || Repeats(master)) return false;
    // `after` is meant to be the item as read with some fields changed; whatever differs from this
    // fresh reading is written.
    Apply(vcal, master, ReadItem(vcal, master, owner), after, owner);
    return true;
  }
  // An occurrence changed before already has its override, which is edited in place so that no
  // second one with the same key appears.
  if (icalcomponent* c = OverrideFor(vcal, key)) {
    Apply(vcal, c, ReadItem(vcal, c, owner), after, owner);
    return true;
  }
  if (!master || !Repeats(master)) return false;
  auto o = FindOccurrence(vcal, master, key);
  if (!o) return false;
  // The override starts as the master at this occurrence, without the rule.
  icalcomponent* c = icalcomponent_new_clone(master);
  // An override that kept the rule or its exceptions would describe a series of its own.
  for (icalproperty_kind k : {ICAL_RRULE_PROPERTY, ICAL_RDATE_PROPERTY, ICAL_EXDATE_PROPERTY, ICAL_EXRULE_PROPERTY})
    RemoveAll(c, k);
  const Span s = SpanOf(vcal, master);
  icaltimetype end = icaltime_add(o->start, icaltime_subtract(s.end, s.start));
  end.is_date = o->start.is_date;
  // Names the original slot and stays even if Apply moves DTSTART below, so the occurrence keeps
  // its key and id.
  SetTime(c, ICAL_RECURRENCEID_PROPERTY, o->start);
  SetTime(c, ICAL_DTSTART_PROPERTY, o->start);
  // A master that gives a DURATION needs no change here, because the length holds for the moved
  // start as well.
  if (icalcomponent_get_first_property(c, ICAL_DTEND_PROPERTY)) SetTime(c, ICAL_DTEND_PROPERTY, end);
  icalcomponent_add_component(vcal, c);
  // The comparison is with the occurrence and not the master; otherwise the moved date alone would
  // count as a change.
  Apply(vcal, c, OccurrenceItem(vcal, master, *o, owner), after, owner);
  return true;
}

Removal RemoveOccurrence(Calendar& cal, const std::string& key) {
  icalcomponent* vcal = cal.Root();
  icalcomponent* master = Master(vcal);
  // For a single item nothing is changed in the tree; the result says that the whole resource is
  // to go.
  if (key.empty()) return master && !Repeats(master) ? Removal::kWholeResource : Removal::kNotFound;
  icalcomponent* override = OverrideFor(vcal, key);
  std::optional<Occurrence> o;
  if (master && Repeats(master)) o = FindOccurrence(vcal, master, key);
  if (!override && !o) return Removal::kNotFound;
  icaltimetype start = icaltime_null_time();
  if (override) {
    // The RECURRENCE-ID is taken and not DTSTART, which may have been moved. It must be read
    // before the override is freed.
    start = TimeOf(vcal, icalcomponent_get_first_property(override, ICAL_RECURRENCEID_PROPERTY));
    icalcomponent_remove_component(vcal, override);
    icalcomponent_free(override);
  } else {
    start = o->start;
  }
  // Without a master only overrides are left; once the last is gone, the resource holds no item.
  if (!master) return Overrides(vcal).empty() ? Removal::kWholeResource : Removal::kWritten;
  if (Repeats(master)) {
    // The exception is written in the form of the series' start.
    const icaltimetype dtstart = TimeOf(vcal, icalcomponent_get_first_property(master, ICAL_DTSTART_PROPERTY));
    Form f = FormOf(dtstart);
    icaltimetype t = start;
    if (f.date) {
      t.is_date = 1;
    } else if (f.floating) {
      // Keeps the clock digits and drops the zone, as the series' own starts have none.
      t.zone = nullptr;
    } else {
      t = InZone(MomentOf(start), f.zone);
    }
    // Also needed after an override was removed: without the exception the rule would bring back
    // the original occurrence.
    icalcomponent_add_property(master, NewTimeProperty(ICAL_EXDATE_PROPERTY, t));
    Stamp(master);
  }
  return Removal::kWritten;
}

std::unique_ptr<Calendar> NewCalendar(const Item& item, const std::string& uid, const OwnerId& owner) {
  auto cal = Calendar::New();
  icalcomponent* c =
      icalcomponent_new(item.kind == Kind::kTask ? ICAL_VTODO_COMPONENT : ICAL_VEVENT_COMPONENT);
  icalcomponent_add_property(c, icalproperty_new_uid(uid.c_str()));
  icalcomponent_add_component(cal->Root(), c);
  // ItemFrom and not ReadItem: ReadItem would fill in today as a task's begin, and a task that
  // begins today would then seem unchanged and lose its DTSTART.
  Item empty = ItemFrom(cal->Root(), c, owner);
  Apply(cal->Root(), c, empty, item, owner);
  return cal;
}

std::string ExportCalendar(const std::vector<Item>& items, const OwnerId& owner) {
  auto cal = Calendar::New();
  for (const Item& it : items) {
    // Each item gets its own UID, so occurrences of a series are exported as separate single
    // entries. Times in a new component are written as dates or in UTC, so no VTIMEZONE has to go
    // along.
    auto one = NewCalendar(it, it.id + "@quillet", owner);
    // Cloned because `one` frees its tree at the end of each round.
    for (icalcomponent* c : ItemComponents(one->Root()))
      icalcomponent_add_component(cal->Root(), icalcomponent_new_clone(c));
  }
  return cal->Text();
}

std::optional<std::vector<Item>> ImportCalendar(const std::string& text, const OwnerId& owner, std::time_t from,
                                                std::time_t to, std::string* error) {
  auto all = Calendar::Parse(text, error);
  if (!all) return std::nullopt;
  // Group the components by UID, so a series and its overrides stay one.
  std::vector<std::string> uids;
  for (icalcomponent* c : ItemComponents(all->Root())) {
    const std::string uid = Str(icalcomponent_get_uid(c));
    if (std::find(uids.begin(), uids.end(), uid) == uids.end()) uids.push_back(uid);
  }
  std::vector<Item> out;
  for (const std::string& uid : uids) {
    auto one = Calendar::New();
    // Each group gets all the time zones, because TimeOf looks a TZID up in the calendar it is
    // given.
    for (icalcomponent* t = icalcomponent_get_first_component(all->Root(), ICAL_VTIMEZONE_COMPONENT); t;
         t = icalcomponent_get_next_component(all->Root(), ICAL_VTIMEZONE_COMPONENT))
      icalcomponent_add_component(one->Root(), icalcomponent_new_clone(t));
    for (icalcomponent* c : ItemComponents(all->Root()))
      if (Str(icalcomponent_get_uid(c)) == uid) icalcomponent_add_component(one->Root(), icalcomponent_new_clone(c));
    // The empty base id gives occurrences an id such as "@20240305", which is cleared below:
    // imported items have no id yet.
    for (Item& it : ItemsOf(*one, "", owner, from, to)) {
      it.id.clear();
      out.push_back(std::move(it));
    }
  }
  return out;
}

std::string ValidateCalendar(const std::string& text) {
  std::string error;
  auto cal = Calendar::Parse(text, &error);
  if (!cal) return error;
  std::string faults;
  // Collects the X-LIC-ERROR properties, in which libical records what it could not parse and what
  // broke a restriction, one per line.
  auto note = [&](icalcomponent* c) {
    for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_XLICERROR_PROPERTY); p;
         p = icalcomponent_get_next_property(c, ICAL_XLICERROR_PROPERTY))
      faults += Str(icalproperty_get_xlicerror(p)) + "\n";
  };
  note(cal->Root());
  for (icalcomponent* c = icalcomponent_get_first_component(cal->Root(), ICAL_ANY_COMPONENT); c;
       c = icalcomponent_get_next_component(cal->Root(), ICAL_ANY_COMPONENT))
    note(c);
  // The restriction check runs only if parsing left no faults. It adds its findings to the tree as
  // the same kind of property, so they are gathered by a second pass.
  if (faults.empty() && !icalrestriction_check(cal->Root())) {
    note(cal->Root());
    for (icalcomponent* c = icalcomponent_get_first_component(cal->Root(), ICAL_ANY_COMPONENT); c;
         c = icalcomponent_get_next_component(cal->Root(), ICAL_ANY_COMPONENT))
      note(c);
    // A failed check that left no text must still give a result, since empty means valid.
    if (faults.empty()) faults = "libical's restriction check failed\n";
  }
  return faults;
}

// Drops the seconds, so LocalMoment of this text gives the start of that minute and not always the
// same moment.
std::string LocalText(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return FormatDateTime(DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min});
}

std::optional<std::time_t> LocalMoment(const std::string& text) {
  auto d = ParseDateTime(text);
  if (!d) return std::nullopt;
  std::tm tm{};
  tm.tm_year = d->year - 1900;
  tm.tm_mon = d->month - 1;
  tm.tm_mday = d->day;
  tm.tm_hour = d->hour;
  tm.tm_min = d->minute;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

}  // namespace quillet::gw
