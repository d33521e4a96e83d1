// RepeateEvtField: the repeat column of a Date Book row (field kind 8).
//
// Holds the appointment's repeat rule (owned, or none) and its exception
// dates: 32-bit time values, each the local midnight of a day on which the
// repeating appointment does not take place, in the order they were added.
// The field owns its rule; everything that stores a rule stores a copy.
//
// File form, after the library's part of the field: the exception list as a
// 32-bit array (count, then each date), then the rule as an object reference
// (null when there is none), read back as a CRepeateDayInfo or a class
// derived from it.
#pragma once

#include <memory>

#include "datelink/RepeatRules.h"
#include "platform/palm/table/BaseField.h"
#include "platform/win/Archive.h"

class CRepeateEvtField : public CBaseField {
  DECLARE_SERIAL(CRepeateEvtField)

 public:
  CRepeateEvtField() : CBaseField(eRepeatEvent) {}
  ~CRepeateEvtField() override;

  void Serialize(CArchive& ar) override;

  // Takes the other repeat column's rule and exceptions: -1 when the other is
  // not a repeat column. When the other has no rule this one's rule goes and
  // its exceptions stay; otherwise the rule is copied when it differs (a
  // yearly-by-weekday rule is never copied) and the exception list is
  // replaced by a copy of the other's. 0.
  LONG Assign(const CBaseField& other) override;
  // 0 when both have no rule, or both have equal rules (a yearly-by-weekday
  // rule never compares equal) and the same set of exception dates in any
  // order; -1 otherwise.
  LONG Compare(const CBaseField& other) const override;
  BOOL IsEmpty() const override { return m_pRule == nullptr && m_Exceptions.IsEmpty(); }

  const CRepeateDayInfo* GetRule() const { return m_pRule.get(); }
  // Replaces the rule by a copy of `rule` (null: no rule). Exceptions stay.
  void SetRule(const CRepeateDayInfo* rule);
  // No rule and no exceptions.
  void Clear();

  const CDWordArray& Exceptions() const { return m_Exceptions; }
  CDWordArray& Exceptions() { return m_Exceptions; }
  BOOL HasException(DWORD midnight) const;

 private:
  CDWordArray m_Exceptions;
  std::unique_ptr<CRepeateDayInfo> m_pRule;
};
