// BaseRecord: a view of one row of one table.
//
// A record is constructed on its table and stays a view of that table for its
// life; the library binds it to a row (CBaseIterator searches, the table's
// AppendBlankRecord / AppendDuplicateRecord / GetRecordAt). Reading or setting
// a field works directly on the row's value inside the table. An
// unbound record answers TBLERR_NO_FIELD to every accessor and false to every
// Is... query. When its row is purged, or its table destroyed, the record is
// unbound (never left dangling); a record may outlive its table.
//
// Bookkeeping kept by the library at the schema's library positions:
//   record id    the handheld's unique id, 0 for a record the handheld has
//                not seen yet;
//   status       fldStatusNONE 0 (unchanged), fldStatusADD 1, fldStatusUPDATE
//                2 (modified), fldStatusDELETE 4, fldStatusPENDING 8, and,
//                separately, the archive bit (stored in the same field as
//                fldStatusARCHIVE, so a field-by-field copy carries it; the
//                status calls never show it);
//   category id  the category index 0..15;
//   placement    the record's place in the handheld's order, -1 when unset.
//
// Change tracking: the second constructor value is the record's change-
// tracking state. When it is 1 and the record's status is not fldStatusADD,
// the tracked setters below compare the new value with the stored one and,
// when they differ and the store succeeds, set the status to fldStatusUPDATE.
// The conduits construct their records with 0 (tracking off) and set every
// status themselves.
//
// A conduit derives its record class, adds typed accessors over the field
// helpers below, and overrides IsRecordEqual / CopyFields for its fields.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

#include "platform/palm/table/TableErrors.h"
#include "platform/win/String.h"
#include "platform/win/WinDef.h"

constexpr int fldStatusNONE = 0;
constexpr int fldStatusADD = 1;
constexpr int fldStatusUPDATE = 2;
constexpr int fldStatusDELETE = 4;
constexpr int fldStatusPENDING = 8;
constexpr int fldStatusARCHIVE = 0x80;  // the archive bit, as stored in the status field

class CBaseField;
class CBaseTable;
class CTableRow;

class QUILLET_EXPORT CBaseRecord {
 public:
  CBaseRecord(CBaseTable& table, int changeTracking);
  virtual ~CBaseRecord();
  CBaseRecord(const CBaseRecord&) = delete;
  CBaseRecord& operator=(const CBaseRecord&) = delete;

  // ---- virtual operations, in slot order --------------------------------
  // True when both are bound, have the same field count, and every field
  // outside the four library positions compares equal.
  virtual BOOL IsRecordEqual(const CBaseRecord& other) const;
  // This record takes the other's content: every position both rows have,
  // bookkeeping included, by the fields' Assign. 0; -1 when this record is
  // unbound (nothing changes); TBLERR_NO_FIELD when the other is unbound;
  // the first failing Assign's code (earlier positions stay copied).
  virtual LONG CopyFields(const CBaseRecord& other);
  // Bytes the row's values take: 4 per integer, 8 per date, length + 1 per
  // string, 1 per boolean, 0 for a conduit's own kinds. 0 when unbound.
  virtual LONG GetRawDataSize() const;

  // ---- binding ------------------------------------------------------------
  CBaseTable* GetTable() const { return m_pTable; }  // null once the table is gone
  BOOL IsBound() const { return m_pRow != nullptr; }
  // The bound row's index in table order, -1 when unbound.
  LONG GetRow() const;
  void Unbind() { m_pRow = nullptr; }

  // ---- bookkeeping (0 or TBLERR_NO_FIELD; SetStatus also TBLERR_BAD_VALUE) --
  LONG GetRecordId(DWORD& id) const;
  LONG SetRecordId(DWORD id);
  // The status without the archive bit.
  LONG GetStatus(int& status) const;
  // The same two as values: 0 and fldStatusNONE when the record has none.
  DWORD RecordId() const;
  int Status() const;
  // One of 0, 1, 2, 4, 8; the archive bit is left as it is.
  LONG SetStatus(int status);
  LONG SetArchiveBit(BOOL archived);
  BOOL IsArchived() const;
  BOOL IsDeleted() const;   // status 4
  BOOL IsModified() const;  // status 2
  BOOL IsAdded() const;     // status 1
  BOOL IsPending() const;   // status 8
  LONG GetCategoryId(int& id) const;
  LONG SetCategoryId(int id);
  LONG GetPlacement(LONG& position) const;
  LONG SetPlacement(LONG position);

  // A number that stays the same while the record's values other than the
  // four bookkeeping ones stay the same, and that no other values ever had:
  // two records with the same stamp hold the same values. 0 when unbound.
  std::uint64_t GetValuesStamp() const;

  int GetChangeTracking() const { return m_ChangeTracking; }
  void SetChangeTracking(int state) { m_ChangeTracking = state; }
  // Tracking is 1, the record is bound and its status is not fldStatusADD:
  // a setter that changes a value must mark the record modified.
  BOOL TracksChanges() const;
  // Status fldStatusUPDATE when TracksChanges(); 0 or TBLERR_NO_FIELD.
  LONG MarkModified();

  // ---- field access ---------------------------------------------------------
  int GetFieldCount() const;  // 0 when unbound
  // The row's field at `position`; null when unbound or out of range. For a
  // built-in kind this is the record's view of the value (BaseField.h), one
  // per position, bound to the record's row of the moment.
  CBaseField* GetField(int position);
  const CBaseField* GetField(int position) const;

  // Typed helpers: 0, or TBLERR_NO_FIELD when unbound, out of range or of
  // another kind. The setters follow the change-tracking rule above.
  LONG GetIntegerField(int position, LONG& value) const;
  LONG SetIntegerField(int position, LONG value);
  LONG GetDateField(int position, time_t& value) const;
  LONG SetDateField(int position, time_t value);
  LONG GetStringField(int position, CString& value) const;
  LONG SetStringField(int position, const CString& value);
  LONG GetBoolField(int position, bool& value) const;
  LONG SetBoolField(int position, bool value);

 private:
  friend class CBaseTable;
  LONG ReadStatusField(LONG& raw) const;
  LONG WriteStatusField(LONG raw);

  // The view at `position` (a built-in kind) bound to the row.
  CBaseField* View(int position) const;
  // Bound, `position` in range and of `kind`.
  bool HasKind(int position, int kind) const;
  static LONG WriteInteger(CBaseRecord& record, int position, LONG value);

  CBaseTable* m_pTable;
  CTableRow* m_pRow = nullptr;
  int m_ChangeTracking;
  mutable std::vector<std::unique_ptr<CBaseField>> m_Views;
};
