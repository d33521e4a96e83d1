// BaseField: one value of one row of a table, and the built-in field kinds.
//
// Kinds: 1 integer (32-bit), 3 date (64-bit time_t, seconds since 1970 in
// local time), 5 string (8-bit text, any length), 6 boolean. Kinds 2, 4 and 7
// are not used. Any other kind (the calendar's repeat rule is 8) is a
// conduit's own class derived from CBaseField, made by the conduit table's
// factory override (CBaseTable::CreateField) and serialisable by class name
// (DECLARE_SERIAL).
//
// A table keeps the values of the built-in kinds itself, as plain typed
// values (TableRow.h); a field object of a built-in kind that a record hands
// out (CBaseRecord::GetField) is a view of one value of its row: reading it
// reads the row, setting it sets the row. A view stays on the row it was
// handed out for until its record hands it out again. A field object made on
// its own holds its value itself. A conduit's own kinds are objects the row
// owns.
//
// Every field is written to a table file through the object archive by class
// name (CArchive::WriteObject); CBaseField::Serialize writes the library's
// part (the kind), and a derived class writes its own data after calling it.
//
// Assign and Compare are the library's field-level copy and comparison:
// Assign returns 0, or -1 when the other field is of another kind (nothing
// changes); Compare returns 0 when equal, <0 or >0 otherwise, and -1 when the
// kinds differ.
#pragma once

#include <ctime>

#include "platform/win/Archive.h"
#include "platform/win/String.h"
#include "platform/win/WinDef.h"

// Field kinds.
constexpr int eNoField = 0;
constexpr int eInteger = 1;
constexpr int eDate = 3;
constexpr int eString = 5;
constexpr int eBool = 6;
constexpr int eRepeatEvent = 8;  // the calendar's own kind; the library makes no field of it

class CBaseRecord;
class CBaseTable;
class CTableRow;

class QUILLET_EXPORT CBaseField : public CObject {
  DECLARE_SERIAL(CBaseField)

 public:
  CBaseField() = default;
  explicit CBaseField(int kind) : m_Kind(kind) {}
  ~CBaseField() override;

  // Writes / reads the library's part: the kind. Loading a field whose stored
  // kind differs from the object's is a damaged file.
  void Serialize(CArchive& ar) override;

  // Copy the other field's value into this one (same kind only): 0, or -1.
  virtual LONG Assign(const CBaseField& other);
  // 0 equal; -1 other kind; otherwise <0 / >0 by value.
  virtual LONG Compare(const CBaseField& other) const;
  // The kind given at construction.
  virtual int GetFieldType() const { return m_Kind; }
  // True when the field holds its blank value (0, empty text, false).
  virtual BOOL IsEmpty() const { return TRUE; }

 protected:
  int m_Kind = eNoField;

 private:
  CBaseField(const CBaseField&) = delete;
  CBaseField& operator=(const CBaseField&) = delete;
};

class QUILLET_EXPORT CIntegerField : public CBaseField {
  DECLARE_SERIAL(CIntegerField)

 public:
  CIntegerField() : CBaseField(eInteger) {}
  explicit CIntegerField(LONG value) : CBaseField(eInteger), m_Value(value) {}

  LONG GetValue() const;
  void SetValue(LONG value);

  void Serialize(CArchive& ar) override;
  LONG Assign(const CBaseField& other) override;
  LONG Compare(const CBaseField& other) const override;
  BOOL IsEmpty() const override { return GetValue() == 0; }

 private:
  friend class CBaseRecord;
  LONG m_Value = 0;
  CTableRow* m_pRow = nullptr;  // a view of this row's value at m_Position
  int m_Position = 0;
};

class QUILLET_EXPORT CDateField : public CBaseField {
  DECLARE_SERIAL(CDateField)

 public:
  CDateField() : CBaseField(eDate) {}
  explicit CDateField(time_t value) : CBaseField(eDate), m_Value(value) {}

  time_t GetValue() const;
  void SetValue(time_t value);

  void Serialize(CArchive& ar) override;
  LONG Assign(const CBaseField& other) override;
  LONG Compare(const CBaseField& other) const override;
  BOOL IsEmpty() const override { return GetValue() == 0; }

 private:
  friend class CBaseRecord;
  time_t m_Value = 0;
  CTableRow* m_pRow = nullptr;
  int m_Position = 0;
};

class QUILLET_EXPORT CStringField : public CBaseField {
  DECLARE_SERIAL(CStringField)

 public:
  CStringField() : CBaseField(eString) {}
  explicit CStringField(const CString& value) : CBaseField(eString), m_Value(value) {}

  // For a view: valid until the row's value changes.
  const CString& GetValue() const;
  void SetValue(const CString& value);

  void Serialize(CArchive& ar) override;
  LONG Assign(const CBaseField& other) override;
  LONG Compare(const CBaseField& other) const override;  // byte order
  BOOL IsEmpty() const override { return GetValue().IsEmpty(); }

 private:
  friend class CBaseRecord;
  CString m_Value;
  CTableRow* m_pRow = nullptr;
  int m_Position = 0;
};

class QUILLET_EXPORT CBoolField : public CBaseField {
  DECLARE_SERIAL(CBoolField)

 public:
  CBoolField() : CBaseField(eBool) {}
  explicit CBoolField(bool value) : CBaseField(eBool), m_Value(value) {}

  bool GetValue() const;
  void SetValue(bool value);

  void Serialize(CArchive& ar) override;
  LONG Assign(const CBaseField& other) override;
  LONG Compare(const CBaseField& other) const override;
  BOOL IsEmpty() const override { return !GetValue(); }

 private:
  friend class CBaseRecord;
  bool m_Value = false;
  CTableRow* m_pRow = nullptr;
  int m_Position = 0;
};
