/*
 * Gives typed access to one table row through a borrowed row pointer that the table sets.
 * Bookkeeping calls look up their position in the table's schema and then pass the same kind check
 * as the typed field helpers, so a position of -1 ends as TBLERR_NO_FIELD. The typed setters
 * compare, store and then mark the row modified; bookkeeping writes leave out the marking.
 * Comparing, copying and measuring go through the row position by position and choose the accessor
 * from the slot.
 */
#include "platform/palm/table/BaseRecord.h"

#include "platform/palm/table/BaseField.h"
#include "platform/palm/table/BaseSchema.h"
#include "platform/palm/table/BaseTable.h"
#include "platform/palm/table/TableRow.h"

namespace {

// Accepts single status values only. A combination such as 3, or a value carrying the archive bit,
// is refused, so SetStatus can OR the value in without disturbing that bit.
bool IsStatusValue(int status) {
  switch (status) {
    case fldStatusNONE:
    case fldStatusADD:
    case fldStatusUPDATE:
    case fldStatusDELETE:
    case fldStatusPENDING:
      return true;
    default:
      return false;
  }
}

using quillet::table::Store;

}  // namespace

CBaseRecord::CBaseRecord(CBaseTable& table, int changeTracking)
    : m_pTable(&table), m_ChangeTracking(changeTracking) {
  // The table keeps this record's address, so that a purge can clear m_pRow and the table's
  // destructor can clear both pointers.
  table.Attach(this);
}

CBaseRecord::~CBaseRecord() {
  // A table that was destroyed first has already nulled m_pTable, and its set of records is gone.
  if (m_pTable != nullptr) m_pTable->Detach(this);
}

LONG CBaseRecord::GetRow() const { return m_pRow != nullptr ? m_pRow->index : -1; }

std::uint64_t CBaseRecord::GetValuesStamp() const { return m_pRow != nullptr ? m_pRow->data->Stamp() : 0; }

int CBaseRecord::GetFieldCount() const { return m_pRow != nullptr ? m_pRow->FieldCount() : 0; }

// Needs a bound row and a position in range; both GetField overloads check this first. Views are
// made on first use and kept in m_Views, which is mutable so that the const overload can fill it
// too.
CBaseField* CBaseRecord::View(int position) const {
  const std::size_t at = static_cast<std::size_t>(position);
  if (m_Views.size() <= at) m_Views.resize(at + 1);
  std::unique_ptr<CBaseField>& view = m_Views[at];
  const int kind = m_pRow->SlotAt(position).kind;
  // The kind at a position can differ from the last call if the emptied table took another schema.
  // The old view is then destroyed, and pointers to it become invalid.
  if (!view || view->GetFieldType() != kind) {
    switch (kind) {
      case eInteger:
        view = std::make_unique<CIntegerField>();
        break;
      case eDate:
        view = std::make_unique<CDateField>();
        break;
      case eString:
        view = std::make_unique<CStringField>();
        break;
      case eBool:
        view = std::make_unique<CBoolField>();
        break;
      default:
        return nullptr;
    }
  }
  // Binding is repeated on every call because the record may have moved to another row. A pointer
  // obtained earlier for this position is the same view object, so it follows to the new row.
  auto bind = [&](auto* field) {
    field->m_pRow = m_pRow;
    field->m_Position = position;
  };
  switch (kind) {
    case eInteger:
      bind(static_cast<CIntegerField*>(view.get()));
      break;
    case eDate:
      bind(static_cast<CDateField*>(view.get()));
      break;
    case eString:
      bind(static_cast<CStringField*>(view.get()));
      break;
    case eBool:
      bind(static_cast<CBoolField*>(view.get()));
      break;
    default:
      break;
  }
  return view.get();
}

CBaseField* CBaseRecord::GetField(int position) {
  if (m_pRow == nullptr || position < 0 || position >= GetFieldCount()) return nullptr;
  // MutableObject treats the call as a possible change to the row's values, even if the caller
  // only reads; the const overload does not.
  if (m_pRow->SlotAt(position).store == Store::object) return m_pRow->MutableObject(position);
  return View(position);
}

const CBaseField* CBaseRecord::GetField(int position) const {
  if (m_pRow == nullptr || position < 0 || position >= GetFieldCount()) return nullptr;
  if (m_pRow->SlotAt(position).store == Store::object) return m_pRow->Object(position);
  return View(position);
}

// ---- virtual operations ----------------------------------------------------------

namespace {

// Chooses the comparison from a's slot alone, so the caller must have made sure that both rows
// hold the same kind at pos.
bool SameValue(const CTableRow& a, const CTableRow& b, int pos) {
  switch (a.SlotAt(pos).store) {
    case Store::key:
    case Store::integer:
      return a.Int(pos) == b.Int(pos);
    case Store::date:
      return a.Date(pos) == b.Date(pos);
    case Store::boolean:
      return a.Bool(pos) == b.Bool(pos);
    case Store::text:
      return a.Text(pos).str() == b.Text(pos).str();
    case Store::object:
      return a.Object(pos)->Compare(*b.Object(pos)) == 0;
  }
  return false;
}

}  // namespace

BOOL CBaseRecord::IsRecordEqual(const CBaseRecord& other) const {
  if (m_pRow == nullptr || other.m_pRow == nullptr || m_pTable == nullptr) return FALSE;
  if (GetFieldCount() != other.GetFieldCount()) return FALSE;
  const CBaseSchema& s = *m_pTable->GetMySchema();
  for (int pos = 0; pos < GetFieldCount(); ++pos) {
    // The positions to skip come from this record's schema and are applied to both rows. A library
    // position of -1 matches no field, so nothing is skipped for it.
    if (pos == s.GetRecordIdPos() || pos == s.GetStatusPos() || pos == s.GetCategoryIdPos() ||
        pos == s.GetPlacementPos()) {
      continue;
    }
    if (m_pRow->SlotAt(pos).kind != other.m_pRow->SlotAt(pos).kind) return FALSE;
    if (!SameValue(*m_pRow, *other.m_pRow, pos)) return FALSE;
  }
  return TRUE;
}

LONG CBaseRecord::CopyFields(const CBaseRecord& other) {
  if (m_pRow == nullptr) return -1;
  if (other.m_pRow == nullptr) return TBLERR_NO_FIELD;
  // Two records may be bound to the same row; there is nothing to copy then.
  if (other.m_pRow == m_pRow) return TBL_OK;
  const int count = std::min(GetFieldCount(), other.GetFieldCount());
  for (int pos = 0; pos < count; ++pos) {
    const CTableRow& from = *other.m_pRow;
    // This -1 can come after a partial copy: with integer, string here and integer, date in the
    // other row, position 0 is already copied when position 1 ends the call.
    if (m_pRow->SlotAt(pos).kind != from.SlotAt(pos).kind) return -1;
    switch (m_pRow->SlotAt(pos).store) {
      case Store::key:
      case Store::integer:
        // For a library position SetInt also tells the table about a changed id or status, which
        // keeps the id index and the sorted range right.
        m_pRow->SetInt(pos, from.Int(pos));
        break;
      case Store::date:
        m_pRow->SetDate(pos, from.Date(pos));
        break;
      case Store::boolean:
        m_pRow->SetBool(pos, from.Bool(pos));
        break;
      case Store::text:
        m_pRow->SetText(pos, CString(from.Text(pos)));
        break;
      case Store::object: {
        CBaseField* mine = m_pRow->MutableObject(pos);
        const LONG rc = mine == nullptr ? -1 : mine->Assign(*from.Object(pos));
        if (rc != TBL_OK) return rc;
        break;
      }
    }
  }
  return TBL_OK;
}

// A row with an integer, a date, the string "abc" and a boolean gives 4 + 8 + (3 + 1) + 1 = 17.
LONG CBaseRecord::GetRawDataSize() const {
  if (m_pRow == nullptr) return 0;
  LONG size = 0;
  for (int pos = 0; pos < GetFieldCount(); ++pos) {
    switch (m_pRow->SlotAt(pos).kind) {
      case eInteger: size += 4; break;
      case eDate: size += 8; break;
      case eBool: size += 1; break;
      case eString:
        size += m_pRow->Text(pos).GetLength() + 1;
        break;
      default: break;
    }
  }
  return size;
}

// ---- bookkeeping -------------------------------------------------------------------

namespace {

// Takes the schema getter as a member pointer, so one helper serves all four bookkeeping fields.
// The -1 for a missing table is later refused by HasKind.
int PositionOf(const CBaseTable* table, int (CBaseSchema::*which)() const) {
  return table != nullptr ? (table->GetMySchema()->*which)() : -1;
}

}  // namespace

// A bookkeeping value, stored as it is (no change tracking).
LONG CBaseRecord::WriteInteger(CBaseRecord& record, int position, LONG value) {
  if (!record.HasKind(position, eInteger)) return TBLERR_NO_FIELD;
  record.m_pRow->SetInt(position, value);
  return TBL_OK;
}

namespace {}  // namespace

LONG CBaseRecord::GetRecordId(DWORD& id) const {
  LONG v = 0;
  const LONG rc = GetIntegerField(PositionOf(m_pTable, &CBaseSchema::GetRecordIdPos), v);
  // The id is written only on success; RecordId relies on this to return its preset 0.
  if (rc == TBL_OK) id = static_cast<DWORD>(v);
  return rc;
}

// The id is stored in a signed field and cast back on reading, so large ids survive. Storing a
// different id also moves the row in the table's id index, so FindRecordById finds it under the
// new id at once.
LONG CBaseRecord::SetRecordId(DWORD id) {
  return WriteInteger(*this, PositionOf(m_pTable, &CBaseSchema::GetRecordIdPos), static_cast<LONG>(id));
}

LONG CBaseRecord::ReadStatusField(LONG& raw) const {
  return GetIntegerField(PositionOf(m_pTable, &CBaseSchema::GetStatusPos), raw);
}

// Bypasses SetIntegerField, whose change tracking could replace the status just written with
// fldStatusUPDATE.
LONG CBaseRecord::WriteStatusField(LONG raw) {
  return WriteInteger(*this, PositionOf(m_pTable, &CBaseSchema::GetStatusPos), raw);
}

LONG CBaseRecord::GetStatus(int& status) const {
  LONG raw = 0;
  const LONG rc = ReadStatusField(raw);
  // An archived, modified row holds 0x82 and is reported as 2.
  if (rc == TBL_OK) status = static_cast<int>(raw & ~fldStatusARCHIVE);
  return rc;
}

DWORD CBaseRecord::RecordId() const {
  DWORD id = 0;
  GetRecordId(id);
  return id;
}

int CBaseRecord::Status() const {
  int status = fldStatusNONE;
  GetStatus(status);
  return status;
}

LONG CBaseRecord::SetStatus(int status) {
  LONG raw = 0;
  // Reading first means that an unbound record answers TBLERR_NO_FIELD even when the status value
  // is bad too.
  const LONG rc = ReadStatusField(raw);
  if (rc != TBL_OK) return rc;
  if (!IsStatusValue(status)) return TBLERR_BAD_VALUE;
  // With 0x81 stored, setting fldStatusDELETE writes 0x84: the archive bit stays and the old
  // status goes.
  return WriteStatusField((raw & fldStatusARCHIVE) | status);
}

LONG CBaseRecord::SetArchiveBit(BOOL archived) {
  LONG raw = 0;
  const LONG rc = ReadStatusField(raw);
  if (rc != TBL_OK) return rc;
  // The status part is untouched: 0x02 becomes 0x82 when archived and 0x02 again when the bit is
  // cleared.
  return WriteStatusField(archived ? (raw | fldStatusARCHIVE) : (raw & ~fldStatusARCHIVE));
}

BOOL CBaseRecord::IsArchived() const {
  LONG raw = 0;
  return ReadStatusField(raw) == TBL_OK && (raw & fldStatusARCHIVE) != 0;
}

// Like the three queries below, this ignores the archive bit, so a row that is archived and
// deleted still counts.
BOOL CBaseRecord::IsDeleted() const {
  int s = 0;
  return GetStatus(s) == TBL_OK && s == fldStatusDELETE;
}

BOOL CBaseRecord::IsModified() const {
  int s = 0;
  return GetStatus(s) == TBL_OK && s == fldStatusUPDATE;
}

BOOL CBaseRecord::IsAdded() const {
  int s = 0;
  return GetStatus(s) == TBL_OK && s == fldStatusADD;
}

BOOL CBaseRecord::IsPending() const {
  int s = 0;
  return GetStatus(s) == TBL_OK && s == fldStatusPENDING;
}

LONG CBaseRecord::GetCategoryId(int& id) const {
  LONG v = 0;
  const LONG rc = GetIntegerField(PositionOf(m_pTable, &CBaseSchema::GetCategoryIdPos), v);
  if (rc == TBL_OK) id = static_cast<int>(v);
  return rc;
}

LONG CBaseRecord::SetCategoryId(int id) {
  return WriteInteger(*this, PositionOf(m_pTable, &CBaseSchema::GetCategoryIdPos), id);
}

// An unset placement is a successful read of -1, unlike a missing field, which gives an error
// code.
LONG CBaseRecord::GetPlacement(LONG& position) const {
  return GetIntegerField(PositionOf(m_pTable, &CBaseSchema::GetPlacementPos), position);
}

LONG CBaseRecord::SetPlacement(LONG position) {
  return WriteInteger(*this, PositionOf(m_pTable, &CBaseSchema::GetPlacementPos), position);
}

BOOL CBaseRecord::TracksChanges() const {
  if (m_ChangeTracking != 1 || m_pRow == nullptr) return FALSE;
  int s = 0;
  // Only added rows are exempt. A tracked edit to a deleted or pending row turns its status into
  // fldStatusUPDATE, and a table without a status field is not tracked at all.
  return GetStatus(s) == TBL_OK && s != fldStatusADD;
}

LONG CBaseRecord::MarkModified() {
  if (m_pRow == nullptr) return TBLERR_NO_FIELD;
  // Having nothing to track is a success, so the setters can return this result directly.
  if (!TracksChanges()) return TBL_OK;
  return SetStatus(fldStatusUPDATE);
}

// ---- typed field helpers ---------------------------------------------------------

bool CBaseRecord::HasKind(int position, int kind) const {
  // The row and range tests must come before SlotAt, which is given the position unchecked.
  return m_pRow != nullptr && position >= 0 && position < GetFieldCount() &&
         m_pRow->SlotAt(position).kind == kind;
}

LONG CBaseRecord::GetIntegerField(int position, LONG& value) const {
  if (!HasKind(position, eInteger)) return TBLERR_NO_FIELD;
  value = m_pRow->Int(position);
  return TBL_OK;
}

LONG CBaseRecord::SetIntegerField(int position, LONG value) {
  if (!HasKind(position, eInteger)) return TBLERR_NO_FIELD;
  // Decided before the store, while the old value is still there. With tracking 1, status 0 and 5
  // stored, setting 7 makes the status 2, while setting 5 leaves it 0.
  const bool changed = TracksChanges() && m_pRow->Int(position) != value;
  m_pRow->SetInt(position, value);
  return changed ? MarkModified() : TBL_OK;
}

LONG CBaseRecord::GetDateField(int position, time_t& value) const {
  if (!HasKind(position, eDate)) return TBLERR_NO_FIELD;
  value = m_pRow->Date(position);
  return TBL_OK;
}

LONG CBaseRecord::SetDateField(int position, time_t value) {
  if (!HasKind(position, eDate)) return TBLERR_NO_FIELD;
  const bool changed = TracksChanges() && m_pRow->Date(position) != value;
  m_pRow->SetDate(position, value);
  return changed ? MarkModified() : TBL_OK;
}

LONG CBaseRecord::GetStringField(int position, CString& value) const {
  if (!HasKind(position, eString)) return TBLERR_NO_FIELD;
  value = m_pRow->Text(position);
  return TBL_OK;
}

LONG CBaseRecord::SetStringField(int position, const CString& value) {
  if (!HasKind(position, eString)) return TBLERR_NO_FIELD;
  // Compares the string contents, so storing an equal text from another CString does not mark the
  // row.
  const bool changed = TracksChanges() && m_pRow->Text(position).str() != value.str();
  m_pRow->SetText(position, value);
  return changed ? MarkModified() : TBL_OK;
}

LONG CBaseRecord::GetBoolField(int position, bool& value) const {
  if (!HasKind(position, eBool)) return TBLERR_NO_FIELD;
  value = m_pRow->Bool(position);
  return TBL_OK;
}

LONG CBaseRecord::SetBoolField(int position, bool value) {
  if (!HasKind(position, eBool)) return TBLERR_NO_FIELD;
  const bool changed = TracksChanges() && m_pRow->Bool(position) != value;
  m_pRow->SetBool(position, value);
  return changed ? MarkModified() : TBL_OK;
}
