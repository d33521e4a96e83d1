#include "platform/palm/table/BaseField.h"

#include "platform/palm/table/BaseTable.h"

IMPLEMENT_SERIAL(CBaseField, CObject, 1)
IMPLEMENT_SERIAL(CIntegerField, CBaseField, 1)
IMPLEMENT_SERIAL(CDateField, CBaseField, 1)
IMPLEMENT_SERIAL(CStringField, CBaseField, 1)
IMPLEMENT_SERIAL(CBoolField, CBaseField, 1)

namespace {

template <class T>
LONG Order(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

CBaseField::~CBaseField() = default;

void CBaseField::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << static_cast<std::int32_t>(m_Kind);
    return;
  }
  std::int32_t kind = 0;
  ar >> kind;
  if (kind != m_Kind) {
    throw CArchiveException(CArchiveException::badClass, "field kind does not match its class");
  }
}

LONG CBaseField::Assign(const CBaseField& other) {
  return other.GetFieldType() == GetFieldType() ? 0 : -1;
}

LONG CBaseField::Compare(const CBaseField& other) const {
  return other.GetFieldType() == GetFieldType() ? 0 : -1;
}

// ---- integer -------------------------------------------------------------

void CIntegerField::SetValue(LONG value) {
  if (value == m_Value) return;
  const LONG old = m_Value;
  m_Value = value;
  if (m_pKeyOf != nullptr) CBaseTable::KeyChanged(m_pKeyOf, this, old);
}

void CIntegerField::Serialize(CArchive& ar) {
  CBaseField::Serialize(ar);
  if (ar.IsStoring()) {
    ar << static_cast<std::int32_t>(m_Value);
  } else {
    std::int32_t v = 0;
    ar >> v;
    m_Value = v;
  }
}

LONG CIntegerField::Assign(const CBaseField& other) {
  const auto* o = dynamic_cast<const CIntegerField*>(&other);
  if (o == nullptr) return -1;
  SetValue(o->m_Value);
  return 0;
}

LONG CIntegerField::Compare(const CBaseField& other) const {
  const auto* o = dynamic_cast<const CIntegerField*>(&other);
  return o == nullptr ? -1 : Order(m_Value, o->m_Value);
}

// ---- date ----------------------------------------------------------------

void CDateField::Serialize(CArchive& ar) {
  CBaseField::Serialize(ar);
  if (ar.IsStoring()) {
    ar << static_cast<long long>(m_Value);
  } else {
    long long v = 0;
    ar >> v;
    m_Value = static_cast<time_t>(v);
  }
}

LONG CDateField::Assign(const CBaseField& other) {
  const auto* o = dynamic_cast<const CDateField*>(&other);
  if (o == nullptr) return -1;
  m_Value = o->m_Value;
  return 0;
}

LONG CDateField::Compare(const CBaseField& other) const {
  const auto* o = dynamic_cast<const CDateField*>(&other);
  return o == nullptr ? -1 : Order(m_Value, o->m_Value);
}

// ---- string --------------------------------------------------------------

void CStringField::Serialize(CArchive& ar) {
  CBaseField::Serialize(ar);
  if (ar.IsStoring()) {
    ar << m_Value;
  } else {
    ar >> m_Value;
  }
}

LONG CStringField::Assign(const CBaseField& other) {
  const auto* o = dynamic_cast<const CStringField*>(&other);
  if (o == nullptr) return -1;
  if (o != this) m_Value = o->m_Value;
  return 0;
}

LONG CStringField::Compare(const CBaseField& other) const {
  const auto* o = dynamic_cast<const CStringField*>(&other);
  if (o == nullptr) return -1;
  const int c = m_Value.str().compare(o->m_Value.str());
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// ---- boolean -------------------------------------------------------------

void CBoolField::Serialize(CArchive& ar) {
  CBaseField::Serialize(ar);
  if (ar.IsStoring()) {
    ar << static_cast<BYTE>(m_Value ? 1 : 0);
  } else {
    BYTE v = 0;
    ar >> v;
    m_Value = v != 0;
  }
}

LONG CBoolField::Assign(const CBaseField& other) {
  const auto* o = dynamic_cast<const CBoolField*>(&other);
  if (o == nullptr) return -1;
  m_Value = o->m_Value;
  return 0;
}

LONG CBoolField::Compare(const CBaseField& other) const {
  const auto* o = dynamic_cast<const CBoolField*>(&other);
  return o == nullptr ? -1 : Order(m_Value, o->m_Value);
}
