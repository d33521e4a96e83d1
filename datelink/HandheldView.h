// HandheldView: a desktop appointment as the handheld holds it.
//
// The handheld keeps less than the desktop Date Book: one date with a time
// of day for the start and for the end (the end falls on the start's date),
// years 1904 to 2031 (a date before 1970 comes back as 1970), a repeat's end
// by its day, texts with bare line feeds, and records of at most 64 KiB. A
// record read from the handheld therefore differs, field by field, from the
// desktop record it was written from even when nobody changed anything: a
// multi-day appointment loses its last day, a note its carriage returns.
//
// The view of a desktop record is what the handheld gives back for it: the
// record packed as the conduit sends it and unpacked as the conduit reads
// it. Comparing a handheld record with the view of a desktop record tells
// what a user changed; a field the handheld record shows as the view of the
// desktop's value was not changed, and the desktop keeps its own, finer
// value (so a clamped date or a cut day never goes back to GroupWise).
//
// One object per monitor; the views live in a scratch table of its own and
// stay valid until the next call.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "datelink/DateBookConverter.h"
#include "datelink/GwiseRecord.h"
#include "datelink/GwiseTable.h"

class CHandheldView {
 public:
  CHandheldView();

  // The view of `record`, or null when the handheld cannot hold it (a date
  // outside 1904..2031, a record larger than one handheld record).
  CGwiseRecord* Of(CGwiseRecord& record);
  bool Fits(CGwiseRecord& record) { return Of(record) != nullptr; }

  // `h` (as read from the handheld) shows what `desktop` would show there:
  // times, untimed mark, texts, private mark, category, alarm, repeat rule
  // and exceptions. With `withExceptions` false the exception dates are
  // left out. False when `desktop` does not fit the handheld.
  bool Same(CGwiseRecord& h, CGwiseRecord& desktop, bool withExceptions = true);
  // The same on the fields GroupWise carries as well: start, end,
  // description, note and private mark.
  bool SameForGroupWise(CGwiseRecord& h, CGwiseRecord& desktop);
  // Two desktop records would show the same on the handheld in the fields
  // GroupWise carries. False when either does not fit the handheld.
  bool SameViewsForGroupWise(CGwiseRecord& a, CGwiseRecord& b);
  // What both comparisons need alike, as one text: the start, end and
  // description of `record` as read from the handheld (`onHandheld`), or of
  // the view of a desktop record; "-", which no handheld record has, for
  // one the handheld cannot hold. Records of other texts are never Same.
  std::string TwinKey(CGwiseRecord& record, bool onHandheld);

  // `desktop` takes h's record id and status and every field that h shows
  // differently from the view of desktop's own; the other fields keep the
  // desktop's values, and so does the GroupWise id. A changed end keeps the
  // desktop's number of days between start and end. 0, or -1 when
  // `desktop` is not bound.
  LONG Take(CGwiseRecord& desktop, CGwiseRecord& h);
  // The reverse: `copy` (a handheld record on the desktop) takes the
  // desktop's own, finer value of each time, text and repeat field it shows
  // the same as `desktop` does on the handheld. Ids, status and GroupWise id
  // stay the copy's.
  void KeepFiner(CGwiseRecord& copy, CGwiseRecord& desktop);

 private:
  CDateBookConverter m_Packer;
  CGwiseTable m_Scratch;
  std::unique_ptr<CGwiseRecord> m_View;
  std::unique_ptr<CGwiseRecord> m_Other;  // a second view, for two records at once
  // What m_View was made of (the same values, id, category and dirty mark
  // make the same view: a record and its backup copy are viewed once).
  struct Made {
    std::uint64_t values = 0;
    DWORD id = 0;
    int category = 0;
    bool dirty = false, fits = false;
    bool operator==(const Made&) const = default;
  } m_Made;
  std::vector<BYTE> m_Buffer;
};
