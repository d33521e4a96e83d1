/*
 * Saves, loads, copies and compares a repeat rule together with its exception dates. The rule is
 * held through a unique_ptr, so SetRule and Assign work on clones, and Serialize takes over a
 * loaded object only after checking that the archive has just created it. Storing and loading go
 * through the same order, base part, dates, rule, and must stay in step.
 */
#include "datelink/RepeateEvtField.h"

#include <algorithm>

IMPLEMENT_SERIAL(CRepeateEvtField, CBaseField, 1)

CRepeateEvtField::~CRepeateEvtField() = default;

void CRepeateEvtField::Serialize(CArchive& ar) {
  CBaseField::Serialize(ar);
  m_Exceptions.Serialize(ar);
  if (ar.IsStoring()) {
    ar.WriteObject(m_pRule.get());
  } else {
    // A rule belongs to exactly one field. The files we write never share
    // one, so a back reference to a rule read earlier is a damaged or forged
    // file: taking it would give one rule two owners.
    const std::size_t before = ar.LoadedObjects().size();
    CRepeateDayInfo* rule = nullptr;
    ar >> rule;
    // A newly read object takes the list slot numbered `before`; a back reference adds no slot, so
    // the size test fails first and the index is never out of range.
    const bool fresh = ar.LoadedObjects().size() > before &&
                       ar.LoadedObjects()[before] == static_cast<CObject*>(rule);
    if (rule != nullptr && !fresh) {
      throw CArchiveException(CArchiveException::badIndex, "repeat rule shared by two fields");
    }
    m_pRule.reset(rule);
  }
}

void CRepeateEvtField::SetRule(const CRepeateDayInfo* rule) {
  // The clone is made before the old rule is released, so passing this field's own GetRule()
  // works.
  m_pRule = rule ? rule->Clone() : nullptr;
}

void CRepeateEvtField::Clear() {
  m_pRule.reset();
  m_Exceptions.RemoveAll();
}

BOOL CRepeateEvtField::HasException(DWORD midnight) const {
  const auto& v = m_Exceptions.Values();
  // Only the exact stored value matches: a time later on the same day is not found, so callers
  // pass the local midnight.
  return std::find(v.begin(), v.end(), midnight) != v.end();
}

LONG CRepeateEvtField::Assign(const CBaseField& other) {
  if (other.GetFieldType() != GetFieldType()) return -1;
  const auto& o = static_cast<const CRepeateEvtField&>(other);
  if (!o.m_pRule) {
    m_pRule.reset();
    return 0;
  }
  const LONG type = o.m_pRule->GetRepeatType();
  const bool same = m_pRule && m_pRule->GetRepeatType() == type && m_pRule->IsEqual(*o.m_pRule);
  if (!same && type >= REPEAT_DAILY && type <= REPEAT_YEARLY_BY_DATE) m_pRule = o.m_pRule->Clone();
  m_Exceptions = o.m_Exceptions;
  return 0;
}

LONG CRepeateEvtField::Compare(const CBaseField& other) const {
  if (other.GetFieldType() != eRepeatEvent) return -1;
  const auto& o = static_cast<const CRepeateEvtField&>(other);
  if (!m_pRule && !o.m_pRule) return 0;
  if (!m_pRule || !o.m_pRule) return -1;
  if (m_pRule->GetRepeatType() != o.m_pRule->GetRepeatType()) return -1;
  if (m_pRule->GetRepeatType() == REPEAT_YEARLY_BY_DAY || !m_pRule->IsEqual(*o.m_pRule)) return -1;
  if (m_Exceptions.GetSize() != o.m_Exceptions.GetSize()) return -1;
  for (DWORD d : m_Exceptions.Values())
    if (!o.HasException(d)) return -1;
  return 0;
}
