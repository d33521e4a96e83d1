#include "platform/palm/table/BaseRecord.h"

#include "platform/palm/table/BaseField.h"
#include "platform/palm/table/BaseSchema.h"
#include "platform/palm/table/BaseTable.h"
#include "platform/palm/table/TableRow.h"

namespace {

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

template <class F>
F* FieldAs(CBaseField* field) {
  return dynamic_cast<F*>(field);
}

template <class F>
const F* FieldAs(const CBaseField* field) {
  return dynamic_cast<const F*>(field);
}

}  // namespace

CBaseRecord::CBaseRecord(CBaseTable& table, int changeTracking)
    : m_pTable(&table), m_ChangeTracking(changeTracking) {
  table.Attach(this);
}

CBaseRecord::~CBaseRecord() {
  if (m_pTable != nullptr) m_pTable->Detach(this);
}

LONG CBaseRecord::GetRow() const { return m_pRow != nullptr ? m_pRow->index : -1; }

int CBaseRecord::GetFieldCount() const {
  return m_pRow != nullptr ? static_cast<int>(m_pRow->fields.size()) : 0;
}

CBaseField* CBaseRecord::GetField(int position) {
  if (m_pRow == nullptr || position < 0 || position >= GetFieldCount()) return nullptr;
  return m_pRow->fields[static_cast<std::size_t>(position)].get();
}

const CBaseField* CBaseRecord::GetField(int position) const {
  if (m_pRow == nullptr || position < 0 || position >= GetFieldCount()) return nullptr;
  return m_pRow->fields[static_cast<std::size_t>(position)].get();
}

// ---- virtual operations ----------------------------------------------------------

BOOL CBaseRecord::IsRecordEqual(const CBaseRecord& other) const {
  if (m_pRow == nullptr || other.m_pRow == nullptr || m_pTable == nullptr) return FALSE;
  if (GetFieldCount() != other.GetFieldCount()) return FALSE;
  const CBaseSchema& s = *m_pTable->GetMySchema();
  for (int pos = 0; pos < GetFieldCount(); ++pos) {
    if (pos == s.GetRecordIdPos() || pos == s.GetStatusPos() || pos == s.GetCategoryIdPos() ||
        pos == s.GetPlacementPos()) {
      continue;
    }
    if (GetField(pos)->Compare(*other.GetField(pos)) != 0) return FALSE;
  }
  return TRUE;
}

LONG CBaseRecord::CopyFields(const CBaseRecord& other) {
  if (m_pRow == nullptr) return -1;
  if (other.m_pRow == nullptr) return TBLERR_NO_FIELD;
  if (other.m_pRow == m_pRow) return TBL_OK;
  const int count = std::min(GetFieldCount(), other.GetFieldCount());
  for (int pos = 0; pos < count; ++pos) {
    const LONG rc = GetField(pos)->Assign(*other.GetField(pos));
    if (rc != TBL_OK) return rc;
  }
  return TBL_OK;
}

LONG CBaseRecord::GetRawDataSize() const {
  if (m_pRow == nullptr) return 0;
  LONG size = 0;
  for (const auto& field : m_pRow->fields) {
    switch (field->GetFieldType()) {
      case eInteger: size += 4; break;
      case eDate: size += 8; break;
      case eBool: size += 1; break;
      case eString:
        if (const auto* s = FieldAs<CStringField>(field.get())) size += s->GetValue().GetLength() + 1;
        break;
      default: break;
    }
  }
  return size;
}

// ---- bookkeeping -------------------------------------------------------------------

namespace {

int PositionOf(const CBaseTable* table, int (CBaseSchema::*which)() const) {
  return table != nullptr ? (table->GetMySchema()->*which)() : -1;
}

}  // namespace

LONG CBaseRecord::GetRecordId(DWORD& id) const {
  LONG v = 0;
  const LONG rc = GetIntegerField(PositionOf(m_pTable, &CBaseSchema::GetRecordIdPos), v);
  if (rc == TBL_OK) id = static_cast<DWORD>(v);
  return rc;
}

LONG CBaseRecord::SetRecordId(DWORD id) {
  auto* f = FieldAs<CIntegerField>(GetField(PositionOf(m_pTable, &CBaseSchema::GetRecordIdPos)));
  if (f == nullptr) return TBLERR_NO_FIELD;
  f->SetValue(static_cast<LONG>(id));
  return TBL_OK;
}

LONG CBaseRecord::ReadStatusField(LONG& raw) const {
  return GetIntegerField(PositionOf(m_pTable, &CBaseSchema::GetStatusPos), raw);
}

LONG CBaseRecord::WriteStatusField(LONG raw) {
  auto* f = FieldAs<CIntegerField>(GetField(PositionOf(m_pTable, &CBaseSchema::GetStatusPos)));
  if (f == nullptr) return TBLERR_NO_FIELD;
  f->SetValue(raw);
  return TBL_OK;
}

LONG CBaseRecord::GetStatus(int& status) const {
  LONG raw = 0;
  const LONG rc = ReadStatusField(raw);
  if (rc == TBL_OK) status = static_cast<int>(raw & ~fldStatusARCHIVE);
  return rc;
}

LONG CBaseRecord::SetStatus(int status) {
  LONG raw = 0;
  const LONG rc = ReadStatusField(raw);
  if (rc != TBL_OK) return rc;
  if (!IsStatusValue(status)) return TBLERR_BAD_VALUE;
  return WriteStatusField((raw & fldStatusARCHIVE) | status);
}

LONG CBaseRecord::SetArchiveBit(BOOL archived) {
  LONG raw = 0;
  const LONG rc = ReadStatusField(raw);
  if (rc != TBL_OK) return rc;
  return WriteStatusField(archived ? (raw | fldStatusARCHIVE) : (raw & ~fldStatusARCHIVE));
}

BOOL CBaseRecord::IsArchived() const {
  LONG raw = 0;
  return ReadStatusField(raw) == TBL_OK && (raw & fldStatusARCHIVE) != 0;
}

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
  auto* f = FieldAs<CIntegerField>(GetField(PositionOf(m_pTable, &CBaseSchema::GetCategoryIdPos)));
  if (f == nullptr) return TBLERR_NO_FIELD;
  f->SetValue(id);
  return TBL_OK;
}

LONG CBaseRecord::GetPlacement(LONG& position) const {
  return GetIntegerField(PositionOf(m_pTable, &CBaseSchema::GetPlacementPos), position);
}

LONG CBaseRecord::SetPlacement(LONG position) {
  auto* f = FieldAs<CIntegerField>(GetField(PositionOf(m_pTable, &CBaseSchema::GetPlacementPos)));
  if (f == nullptr) return TBLERR_NO_FIELD;
  f->SetValue(position);
  return TBL_OK;
}

BOOL CBaseRecord::TracksChanges() const {
  if (m_ChangeTracking != 1 || m_pRow == nullptr) return FALSE;
  int s = 0;
  return GetStatus(s) == TBL_OK && s != fldStatusADD;
}

LONG CBaseRecord::MarkModified() {
  if (m_pRow == nullptr) return TBLERR_NO_FIELD;
  if (!TracksChanges()) return TBL_OK;
  return SetStatus(fldStatusUPDATE);
}

// ---- typed field helpers ---------------------------------------------------------

LONG CBaseRecord::GetIntegerField(int position, LONG& value) const {
  const auto* f = FieldAs<CIntegerField>(GetField(position));
  if (f == nullptr) return TBLERR_NO_FIELD;
  value = f->GetValue();
  return TBL_OK;
}

LONG CBaseRecord::SetIntegerField(int position, LONG value) {
  auto* f = FieldAs<CIntegerField>(GetField(position));
  if (f == nullptr) return TBLERR_NO_FIELD;
  const bool changed = TracksChanges() && f->GetValue() != value;
  f->SetValue(value);
  return changed ? MarkModified() : TBL_OK;
}

LONG CBaseRecord::GetDateField(int position, time_t& value) const {
  const auto* f = FieldAs<CDateField>(GetField(position));
  if (f == nullptr) return TBLERR_NO_FIELD;
  value = f->GetValue();
  return TBL_OK;
}

LONG CBaseRecord::SetDateField(int position, time_t value) {
  auto* f = FieldAs<CDateField>(GetField(position));
  if (f == nullptr) return TBLERR_NO_FIELD;
  const bool changed = TracksChanges() && f->GetValue() != value;
  f->SetValue(value);
  return changed ? MarkModified() : TBL_OK;
}

LONG CBaseRecord::GetStringField(int position, CString& value) const {
  const auto* f = FieldAs<CStringField>(GetField(position));
  if (f == nullptr) return TBLERR_NO_FIELD;
  value = f->GetValue();
  return TBL_OK;
}

LONG CBaseRecord::SetStringField(int position, const CString& value) {
  auto* f = FieldAs<CStringField>(GetField(position));
  if (f == nullptr) return TBLERR_NO_FIELD;
  const bool changed = TracksChanges() && f->GetValue().str() != value.str();
  f->SetValue(value);
  return changed ? MarkModified() : TBL_OK;
}

LONG CBaseRecord::GetBoolField(int position, bool& value) const {
  const auto* f = FieldAs<CBoolField>(GetField(position));
  if (f == nullptr) return TBLERR_NO_FIELD;
  value = f->GetValue();
  return TBL_OK;
}

LONG CBaseRecord::SetBoolField(int position, bool value) {
  auto* f = FieldAs<CBoolField>(GetField(position));
  if (f == nullptr) return TBLERR_NO_FIELD;
  const bool changed = TracksChanges() && f->GetValue() != value;
  f->SetValue(value);
  return changed ? MarkModified() : TBL_OK;
}
