/*
 * Gives the built-in field kinds their storage, comparison and archiving. A field with a row reads
 * and writes the value at its position in that row; without one it uses its own m_Value. GetValue
 * and SetValue make that choice, and Serialize, Assign and Compare go through them, so they work
 * the same for both forms and between them.
 */
#include "platform/palm/table/BaseField.h"

#include "platform/palm/table/TableRow.h"

// The last argument is the schema number of the stored form. Objects are archived by class name,
// so renaming a class would make existing table files unreadable.
IMPLEMENT_SERIAL(CBaseField, CObject, 1)
IMPLEMENT_SERIAL(CIntegerField, CBaseField, 1)
IMPLEMENT_SERIAL(CDateField, CBaseField, 1)
IMPLEMENT_SERIAL(CStringField, CBaseField, 1)
IMPLEMENT_SERIAL(CBoolField, CBaseField, 1)

namespace {

// Uses comparison rather than subtraction, which could overflow for integers far apart and would
// not fit a LONG for 64-bit dates.
template <class T>
LONG Order(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// `field` as an F: by its class record first (no RTTI walk across
// libraries), then as any class derived from F.
template <class F>
const F* As(const CBaseField& field) {
  // Gives null when the field is not an F, which Assign and Compare turn into -1.
  if (field.GetRuntimeClass() == RUNTIME_CLASS(F)) return static_cast<const F*>(&field);
  return dynamic_cast<const F*>(&field);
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
  // The kind is read into a local and checked before a derived class reads its value. Loading a
  // stored string (5) into an integer field (1) throws here, before the bytes of the text are
  // taken for a number.
  if (kind != m_Kind) {
    throw CArchiveException(CArchiveException::badClass, "field kind does not match its class");
  }
}

// The base class has no value to copy, so matching kinds are enough for success. A derived kind
// with data needs its own version.
LONG CBaseField::Assign(const CBaseField& other) {
  return other.GetFieldType() == GetFieldType() ? 0 : -1;
}

LONG CBaseField::Compare(const CBaseField& other) const {
  return other.GetFieldType() == GetFieldType() ? 0 : -1;
}

// ---- integer -------------------------------------------------------------

LONG CIntegerField::GetValue() const { return m_pRow != nullptr ? m_pRow->Int(m_Position) : m_Value; }

// Setting a view leaves m_Value untouched, so the row stays the one place that holds the value.
void CIntegerField::SetValue(LONG value) {
  if (m_pRow != nullptr)
    m_pRow->SetInt(m_Position, value);
  else
    m_Value = value;
}

void CIntegerField::Serialize(CArchive& ar) {
  CBaseField::Serialize(ar);
  if (ar.IsStoring()) {
    ar << static_cast<std::int32_t>(GetValue());
  } else {
    // The stored value is 32 bits whatever the width of LONG, and it goes through SetValue so that
    // loading a view fills its row.
    std::int32_t v = 0;
    ar >> v;
    SetValue(v);
  }
}

LONG CIntegerField::Assign(const CBaseField& other) {
  const auto* o = As<CIntegerField>(other);
  if (o == nullptr) return -1;
  SetValue(o->GetValue());
  return 0;
}

LONG CIntegerField::Compare(const CBaseField& other) const {
  const auto* o = As<CIntegerField>(other);
  return o == nullptr ? -1 : Order(GetValue(), o->GetValue());
}

// ---- date ----------------------------------------------------------------

time_t CDateField::GetValue() const { return m_pRow != nullptr ? m_pRow->Date(m_Position) : m_Value; }

void CDateField::SetValue(time_t value) {
  if (m_pRow != nullptr)
    m_pRow->SetDate(m_Position, value);
  else
    m_Value = value;
}

void CDateField::Serialize(CArchive& ar) {
  CBaseField::Serialize(ar);
  if (ar.IsStoring()) {
    // Stored as long long, so the file layout does not depend on the platform's time_t.
    ar << static_cast<long long>(GetValue());
  } else {
    long long v = 0;
    ar >> v;
    SetValue(static_cast<time_t>(v));
  }
}

LONG CDateField::Assign(const CBaseField& other) {
  const auto* o = As<CDateField>(other);
  if (o == nullptr) return -1;
  SetValue(o->GetValue());
  return 0;
}

LONG CDateField::Compare(const CBaseField& other) const {
  const auto* o = As<CDateField>(other);
  return o == nullptr ? -1 : Order(GetValue(), o->GetValue());
}

// ---- string --------------------------------------------------------------

const CString& CStringField::GetValue() const {
  return m_pRow != nullptr ? m_pRow->Text(m_Position) : m_Value;
}

// For a view this can invalidate a reference obtained earlier from GetValue, since both refer to
// the row's text.
void CStringField::SetValue(const CString& value) {
  if (m_pRow != nullptr)
    m_pRow->SetText(m_Position, value);
  else
    m_Value = value;
}

void CStringField::Serialize(CArchive& ar) {
  CBaseField::Serialize(ar);
  if (ar.IsStoring()) {
    ar << GetValue();
  } else {
    CString v;
    ar >> v;
    SetValue(v);
  }
}

LONG CStringField::Assign(const CBaseField& other) {
  const auto* o = As<CStringField>(other);
  if (o == nullptr) return -1;
  if (o != this) SetValue(CString(o->GetValue()));  // a copy: the value may be this row's
  return 0;
}

LONG CStringField::Compare(const CBaseField& other) const {
  const auto* o = As<CStringField>(other);
  if (o == nullptr) return -1;
  // The sign of compare is defined but its size is not, so it is reduced to -1, 0 or 1. Case
  // counts: "B" (66) sorts before "a" (97).
  const int c = GetValue().str().compare(o->GetValue().str());
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// ---- boolean -------------------------------------------------------------

bool CBoolField::GetValue() const { return m_pRow != nullptr ? m_pRow->Bool(m_Position) : m_Value; }

void CBoolField::SetValue(bool value) {
  if (m_pRow != nullptr)
    m_pRow->SetBool(m_Position, value);
  else
    m_Value = value;
}

void CBoolField::Serialize(CArchive& ar) {
  CBaseField::Serialize(ar);
  if (ar.IsStoring()) {
    ar << static_cast<BYTE>(GetValue() ? 1 : 0);
  } else {
    BYTE v = 0;
    ar >> v;
    // Storing writes 1 or 0, but any nonzero byte loads as true.
    SetValue(v != 0);
  }
}

LONG CBoolField::Assign(const CBaseField& other) {
  const auto* o = As<CBoolField>(other);
  if (o == nullptr) return -1;
  SetValue(o->GetValue());
  return 0;
}

LONG CBoolField::Compare(const CBaseField& other) const {
  const auto* o = As<CBoolField>(other);
  // Order places false before true, so false against true gives -1, the same result as a field of
  // another kind.
  return o == nullptr ? -1 : Order(GetValue(), o->GetValue());
}
