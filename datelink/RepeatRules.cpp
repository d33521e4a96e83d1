/*
 * Stores, compares and copies the repeat rules, each class handling its own members and leaving
 * the rest to its base. Serialize passes the base's members first and then its own, in the same
 * order for reading and writing, so the order of the calls is the file format. IsEqual climbs the
 * same chain to BaseEqual, whose class check makes the casts in the derived versions valid. Clone
 * does not chain: each class copies itself whole.
 */
#include "datelink/RepeatRules.h"

#include <typeinfo>

// The second name is the direct base and must agree with the class declaration. Files refer to a
// rule by its class name, so renaming a class would leave stored rules unreadable.
IMPLEMENT_SERIAL(CRepeateDayInfo, CObject, 1)
IMPLEMENT_SERIAL(CDayName, CRepeateDayInfo, 1)
IMPLEMENT_SERIAL(CWeekly, CDayName, 1)
IMPLEMENT_SERIAL(CDayOfMonth, CDayName, 1)
IMPLEMENT_SERIAL(CDayOfYear, CDayOfMonth, 1)
IMPLEMENT_SERIAL(CDateOfMonth, CRepeateDayInfo, 1)
IMPLEMENT_SERIAL(CDateOfYear, CDateOfMonth, 1)

namespace {
// One function for both directions, so the order of reading cannot drift from that of writing.
void SerializeLong(CArchive& ar, LONG& v) {
  if (ar.IsStoring())
    ar << v;
  else
    ar >> v;
}
}  // namespace

// ---- CRepeateDayInfo -------------------------------------------------------

void CRepeateDayInfo::Serialize(CArchive& ar) {
  SerializeLong(ar, m_RepeatType);
  SerializeLong(ar, m_Frequency);
  SerializeLong(ar, m_EndDate);
  SerializeLong(ar, m_StartOfWeek);
}

LONG CRepeateDayInfo::GetNextOccurrence(LONG) const { return -1; }

// Comparing typeid keeps a rule from equalling one of a derived class, even when the shared
// members agree.
BOOL CRepeateDayInfo::BaseEqual(const CRepeateDayInfo& o) const {
  return typeid(*this) == typeid(o) && m_RepeatType == o.m_RepeatType &&
         m_Frequency == o.m_Frequency && m_EndDate == o.m_EndDate &&
         m_StartOfWeek == o.m_StartOfWeek;
}

BOOL CRepeateDayInfo::IsEqual(const CRepeateDayInfo& o) const { return BaseEqual(o); }

// A derived class needs its own Clone; this one would copy just the base part and lose the rest.
std::unique_ptr<CRepeateDayInfo> CRepeateDayInfo::Clone() const {
  return std::make_unique<CRepeateDayInfo>(*this);
}

// ---- CDayName ----------------------------------------------------------------

void CDayName::Serialize(CArchive& ar) {
  CRepeateDayInfo::Serialize(ar);
  SerializeLong(ar, m_Day);
}

BOOL CDayName::IsEqual(const CRepeateDayInfo& o) const {
  // The cast is reached only once BaseEqual has found both to be of the same class.
  return BaseEqual(o) && m_Day == static_cast<const CDayName&>(o).m_Day;
}

std::unique_ptr<CRepeateDayInfo> CDayName::Clone() const { return std::make_unique<CDayName>(*this); }

// ---- CWeekly -----------------------------------------------------------------

void CWeekly::Serialize(CArchive& ar) {
  CDayName::Serialize(ar);
  // m_Days is a single byte, so it cannot go through SerializeLong; a weekly rule's body is five
  // LONGs and this byte, 21 bytes.
  if (ar.IsStoring())
    ar << m_Days;
  else
    ar >> m_Days;
}

BOOL CWeekly::IsEqual(const CRepeateDayInfo& o) const {
  return CDayName::IsEqual(o) && m_Days == static_cast<const CWeekly&>(o).m_Days;
}

std::unique_ptr<CRepeateDayInfo> CWeekly::Clone() const { return std::make_unique<CWeekly>(*this); }

// ---- CDayOfMonth -------------------------------------------------------------

void CDayOfMonth::Serialize(CArchive& ar) {
  CDayName::Serialize(ar);
  SerializeLong(ar, m_Week);
}

BOOL CDayOfMonth::IsEqual(const CRepeateDayInfo& o) const {
  return CDayName::IsEqual(o) && m_Week == static_cast<const CDayOfMonth&>(o).m_Week;
}

std::unique_ptr<CRepeateDayInfo> CDayOfMonth::Clone() const {
  return std::make_unique<CDayOfMonth>(*this);
}

// ---- CDayOfYear --------------------------------------------------------------

void CDayOfYear::Serialize(CArchive& ar) {
  CDayOfMonth::Serialize(ar);
  SerializeLong(ar, m_Month);
}

BOOL CDayOfYear::IsEqual(const CRepeateDayInfo& o) const {
  return CDayOfMonth::IsEqual(o) && m_Month == static_cast<const CDayOfYear&>(o).m_Month;
}

std::unique_ptr<CRepeateDayInfo> CDayOfYear::Clone() const {
  return std::make_unique<CDayOfYear>(*this);
}

// ---- CDateOfMonth ------------------------------------------------------------

void CDateOfMonth::Serialize(CArchive& ar) {
  // The base here is CRepeateDayInfo, so no weekday is stored: four LONGs, then the date.
  CRepeateDayInfo::Serialize(ar);
  SerializeLong(ar, m_Date);
}

BOOL CDateOfMonth::IsEqual(const CRepeateDayInfo& o) const {
  return BaseEqual(o) && m_Date == static_cast<const CDateOfMonth&>(o).m_Date;
}

std::unique_ptr<CRepeateDayInfo> CDateOfMonth::Clone() const {
  return std::make_unique<CDateOfMonth>(*this);
}

// ---- CDateOfYear -------------------------------------------------------------

void CDateOfYear::Serialize(CArchive& ar) {
  CDateOfMonth::Serialize(ar);
  SerializeLong(ar, m_Month);
}

BOOL CDateOfYear::IsEqual(const CRepeateDayInfo& o) const {
  return CDateOfMonth::IsEqual(o) && m_Month == static_cast<const CDateOfYear&>(o).m_Month;
}

std::unique_ptr<CRepeateDayInfo> CDateOfYear::Clone() const {
  return std::make_unique<CDateOfYear>(*this);
}
