#include "datelink/HandheldView.h"

#include <ctime>

#include "framework/FrameworkCodes.h"
#include "platform/palm/sync/SyncManager.h"

namespace {

constexpr WORD kLargestRecord = 0xFFFF;

bool SameField(const CGwiseRecord& a, const CGwiseRecord& b, int position) {
  const CBaseField* x = a.GetField(position);
  const CBaseField* y = b.GetField(position);
  return x && y && x->Compare(*y) == 0;
}

time_t Start(const CGwiseRecord& r) {
  time_t t = 0;
  r.GetStartTime(t);
  return t;
}

time_t End(const CGwiseRecord& r) {
  time_t t = 0;
  r.GetEndTime(t);
  return t;
}

// The alarm as the handheld shows it: advance and unit count only when set.
bool SameAlarm(const CGwiseRecord& a, const CGwiseRecord& b) {
  if ((a.IsAlarm() != FALSE) != (b.IsAlarm() != FALSE)) return false;
  return !a.IsAlarm() || (SameField(a, b, GWF_ALARM_ADVANCE) && SameField(a, b, GWF_ALARM_ADVANCE_UNIT));
}

bool SameRule(const CGwiseRecord& a, const CGwiseRecord& b) {
  const CRepeateEvtField* ra = a.RepeatField();
  const CRepeateEvtField* rb = b.RepeatField();
  if (!ra || !rb) return false;
  const CRepeateDayInfo* x = ra->GetRule();
  const CRepeateDayInfo* y = rb->GetRule();
  if (!x || !y) return x == y;
  return x->GetRepeatType() == y->GetRepeatType() && x->IsEqual(*y);
}

int Category(const CGwiseRecord& r) {
  int id = 0;
  r.GetCategoryId(id);
  return id;
}

// Whole local days from the date of `from` to the date of `to`.
int DaysBetween(time_t from, time_t to) {
  std::tm a{}, b{};
  localtime_r(&from, &a);
  localtime_r(&to, &b);
  a.tm_hour = b.tm_hour = 12;  // noon: daylight saving cannot move the date
  a.tm_min = b.tm_min = a.tm_sec = b.tm_sec = 0;
  a.tm_isdst = b.tm_isdst = -1;
  const double seconds = std::difftime(std::mktime(&b), std::mktime(&a));
  return static_cast<int>(seconds >= 0 ? (seconds + 43200) / 86400 : (seconds - 43200) / 86400);
}

time_t AddDays(time_t t, int days) {
  std::tm local{};
  localtime_r(&t, &local);
  local.tm_mday += days;
  local.tm_isdst = -1;
  return std::mktime(&local);
}

}  // namespace

CHandheldView::CHandheldView() {
  m_View = std::make_unique<CGwiseRecord>(m_Scratch);
  m_Scratch.AppendBlankAppointment(*m_View);
  m_Other = std::make_unique<CGwiseRecord>(m_Scratch);
  m_Scratch.AppendBlankAppointment(*m_Other);
}

CGwiseRecord* CHandheldView::Of(CGwiseRecord& record) {
  if (!record.IsBound()) return nullptr;
  Made made;
  made.values = record.GetValuesStamp();
  record.GetRecordId(made.id);
  made.category = Category(record);
  made.dirty = record.IsModified() || record.IsAdded();
  made.fits = m_Made.fits;
  if (made == m_Made) return made.fits ? m_View.get() : nullptr;
  m_Made = made;
  m_Made.fits = false;
  RawRecordInfo raw{};
  // The packer writes the bytes it counts, and the unpack reads no others.
  m_Buffer.resize(kLargestRecord);
  raw.buffer = m_Buffer.data();
  raw.bufferSize = kLargestRecord;
  if (m_Packer.Pack(record, raw) != 0) return nullptr;
  // Read back as a live record, whatever marks the desktop record carries.
  raw.attributes &= static_cast<BYTE>(~(RECATTR_DELETED | RECATTR_ARCHIVE));
  const LONG unpacked = m_Packer.Unpack(*m_View, raw);
  if (unpacked != 0 && unpacked != FWWARN_DATE_BEFORE_1970) return nullptr;
  m_Made.fits = true;
  return m_View.get();
}

bool CHandheldView::Same(CGwiseRecord& h, CGwiseRecord& desktop, bool withExceptions) {
  CGwiseRecord* v = Of(desktop);
  if (!v) return false;
  return Start(h) == Start(*v) && End(h) == End(*v) &&
         (h.IsUntimed() != FALSE) == (v->IsUntimed() != FALSE) && SameField(h, *v, GWF_DESCRIPTION) &&
         SameField(h, *v, GWF_NOTE) && (h.IsPrivate() != FALSE) == (v->IsPrivate() != FALSE) &&
         Category(h) == Category(*v) && SameAlarm(h, *v) &&
         (withExceptions ? SameField(h, *v, GWF_REPEAT) : SameRule(h, *v));
}

bool CHandheldView::SameForGroupWise(CGwiseRecord& h, CGwiseRecord& desktop) {
  CGwiseRecord* v = Of(desktop);
  if (!v) return false;
  return Start(h) == Start(*v) && End(h) == End(*v) && SameField(h, *v, GWF_DESCRIPTION) &&
         SameField(h, *v, GWF_NOTE) && (h.IsPrivate() != FALSE) == (v->IsPrivate() != FALSE);
}

bool CHandheldView::SameViewsForGroupWise(CGwiseRecord& a, CGwiseRecord& b) {
  CGwiseRecord* v = Of(a);
  if (!v) return false;
  // Kept aside: the next view is made in the same row.
  for (int position : {GWF_START_TIME, GWF_END_TIME, GWF_DESCRIPTION, GWF_NOTE, GWF_PRIVATE}) {
    CBaseField* mine = m_Other->GetField(position);
    const CBaseField* theirs = v->GetField(position);
    if (mine && theirs) mine->Assign(*theirs);
  }
  return SameForGroupWise(*m_Other, b);
}

std::string CHandheldView::TwinKey(CGwiseRecord& record, bool onHandheld) {
  CGwiseRecord* r = onHandheld ? &record : Of(record);
  if (!r) return "-";
  const time_t times[2] = {Start(*r), End(*r)};
  std::string key(reinterpret_cast<const char*>(times), sizeof times);
  CString description;
  r->GetDescription(description);
  return key + description.str();
}

LONG CHandheldView::Take(CGwiseRecord& desktop, CGwiseRecord& h) {
  if (!desktop.IsBound()) return -1;
  CGwiseRecord* v = Of(desktop);
  const time_t start = Start(desktop), end = End(desktop);
  auto take = [&](int position) {
    CBaseField* mine = desktop.GetField(position);
    const CBaseField* theirs = h.GetField(position);
    if (mine && theirs) mine->Assign(*theirs);
  };
  auto changed = [&](int position) { return !v || !SameField(h, *v, position); };

  // Id, status and placement are the handheld record's, as a plain copy has them.
  for (int position : {GWF_RECORD_ID, GWF_STATUS, GWF_PLACEMENT}) take(position);
  // The view is taken before any field changes: each field is judged
  // against what the desktop record showed on the handheld.
  const bool startChanged = !v || Start(h) != Start(*v);
  const bool endChanged = !v || End(h) != End(*v);
  const bool alarmChanged = !v || !SameAlarm(h, *v);
  const bool untimedChanged = !v || (h.IsUntimed() != FALSE) != (v->IsUntimed() != FALSE);
  const bool privateChanged = !v || (h.IsPrivate() != FALSE) != (v->IsPrivate() != FALSE);
  const bool categoryChanged = !v || Category(h) != Category(*v);
  bool textChanged[2] = {changed(GWF_DESCRIPTION), changed(GWF_NOTE)};
  const bool repeatChanged = changed(GWF_REPEAT);

  if (startChanged) desktop.SetStartTime(Start(h));
  if (endChanged) {
    // The handheld shows the end on the start's day; a desktop record of
    // whole days, whose end the handheld showed at its own time of day,
    // keeps that many days. (One over midnight, shown ending 23:59, takes
    // the handheld's end as it is.)
    const int days = DaysBetween(start, end);
    std::tm real{}, shown{};
    localtime_r(&end, &real);
    const time_t viewEnd = v ? End(*v) : end;
    localtime_r(&viewEnd, &shown);
    const bool sameTime = real.tm_hour == shown.tm_hour && real.tm_min == shown.tm_min;
    desktop.SetEndTime(days > 0 && sameTime ? AddDays(End(h), days) : End(h));
  }
  if (textChanged[0]) take(GWF_DESCRIPTION);
  if (textChanged[1]) take(GWF_NOTE);
  if (untimedChanged) take(GWF_UNTIMED);
  if (privateChanged) take(GWF_PRIVATE);
  if (categoryChanged) take(GWF_CATEGORY);
  if (alarmChanged) {
    for (int position : {GWF_ALARM, GWF_ALARM_ADVANCE, GWF_ALARM_ADVANCE_UNIT}) take(position);
  }
  if (repeatChanged) take(GWF_REPEAT);
  CString id;
  if (h.GetGroupWiseId(id) == 0 && !id.IsEmpty()) desktop.SetGroupWiseId(id);
  return 0;
}

void CHandheldView::KeepFiner(CGwiseRecord& copy, CGwiseRecord& desktop) {
  CGwiseRecord* v = Of(desktop);
  if (!v || !copy.IsBound()) return;
  const bool sameStart = Start(copy) == Start(*v), sameEnd = End(copy) == End(*v);
  const bool sameTexts[2] = {SameField(copy, *v, GWF_DESCRIPTION), SameField(copy, *v, GWF_NOTE)};
  const bool sameRepeat = SameField(copy, *v, GWF_REPEAT);
  auto keep = [&](int position) {
    CBaseField* mine = copy.GetField(position);
    const CBaseField* theirs = desktop.GetField(position);
    if (mine && theirs) mine->Assign(*theirs);
  };
  if (sameStart && sameEnd) {
    // The span as a whole: the end alone would belong to another start.
    keep(GWF_START_TIME);
    keep(GWF_END_TIME);
  }
  if (sameTexts[0]) keep(GWF_DESCRIPTION);
  if (sameTexts[1]) keep(GWF_NOTE);
  if (sameRepeat) keep(GWF_REPEAT);
}
