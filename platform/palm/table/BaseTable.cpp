#include "platform/palm/table/BaseTable.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "platform/palm/table/TableRow.h"
#include "platform/win/ArchiveFile.h"

IMPLEMENT_SERIAL(CBaseTable, CObject, 1)

namespace {

enum class Order { none, byId, byStatus };

constexpr LONG kNoPlacement = -1;

LONG IntAt(const CTableRow& row, int pos) {
  return static_cast<const CIntegerField&>(*row.fields[static_cast<std::size_t>(pos)]).GetValue();
}

// Rank in status order: archived, deleted, pending, added, modified, unchanged.
int StatusRank(LONG raw) {
  if ((raw & fldStatusARCHIVE) != 0) return 0;
  switch (raw & ~fldStatusARCHIVE) {
    case fldStatusDELETE: return 1;
    case fldStatusPENDING: return 2;
    case fldStatusADD: return 3;
    case fldStatusUPDATE: return 4;
    case fldStatusNONE: return 5;
    default: return 6;
  }
}

bool LibraryFieldsAreIntegers(const CTableRow& row, const CBaseSchema& schema) {
  const int positions[] = {schema.GetRecordIdPos(), schema.GetStatusPos(),
                           schema.GetCategoryIdPos(), schema.GetPlacementPos()};
  for (int p : positions) {
    if (p < 0) continue;
    if (static_cast<std::size_t>(p) >= row.fields.size()) return false;
    if (dynamic_cast<CIntegerField*>(row.fields[static_cast<std::size_t>(p)].get()) == nullptr) {
      return false;
    }
  }
  return true;
}

}  // namespace

struct CBaseTable::Impl {
  DWORD tableId = 0;
  std::unique_ptr<CBaseSchema> schema = std::make_unique<CBaseSchema>();
  CCategoryMgr categories;
  std::vector<std::unique_ptr<CTableRow>> rows;
  std::unordered_map<DWORD, std::vector<CTableRow*>> byId;
  std::unordered_set<CBaseRecord*> records;
  Order order = Order::none;
  std::size_t sorted = 0;  // rows[0, sorted) are known to be in `order`
  // Rows that came to have record id 0 since the last Settle; counted in
  // unsentRevision only if they still have it then, so a row appended blank
  // and given its id right after does not count.
  std::vector<CTableRow*> joinedZero;
  std::uint64_t unsentRevision = 0;

  DWORD IdOf(const CTableRow& row) const {
    const int pos = schema->GetRecordIdPos();
    return pos < 0 ? 0 : static_cast<DWORD>(IntAt(row, pos));
  }
  LONG StatusOf(const CTableRow& row) const {
    const int pos = schema->GetStatusPos();
    return pos < 0 ? 0 : IntAt(row, pos);
  }
  std::uint32_t Key(const CTableRow& row) const {
    return order == Order::byId ? IdOf(row) : static_cast<std::uint32_t>(StatusRank(StatusOf(row)));
  }
  bool InOrder(std::size_t a, std::size_t b) const { return Key(*rows[a]) <= Key(*rows[b]); }

  // Buckets are unordered; each row knows its slot, so removal is O(1) even
  // in the bucket of id 0, which holds every record the handheld has not seen.
  void IndexAdd(CTableRow* row, DWORD id) {
    if (id == 0) {
      if (joinedZero.size() >= 1024) Settle();
      joinedZero.push_back(row);
    }
    auto& bucket = byId[id];
    row->idSlot = bucket.size();
    bucket.push_back(row);
  }
  void IndexRemove(CTableRow* row, DWORD id) {
    auto it = byId.find(id);
    if (it == byId.end()) return;
    auto& bucket = it->second;
    if (row->idSlot >= bucket.size() || bucket[row->idSlot] != row) return;
    CTableRow* last = bucket.back();
    bucket[row->idSlot] = last;
    last->idSlot = row->idSlot;
    bucket.pop_back();
    if (bucket.empty()) byId.erase(it);
  }

  // Every row of joinedZero is still in the table (rows leave only through
  // the purges, which settle first).
  void Settle() {
    for (CTableRow* row : joinedZero) {
      if (IdOf(*row) == 0) ++unsentRevision;
    }
    joinedZero.clear();
  }

  // Grows the sorted prefix over rows that happen to be in order already.
  void ExtendSorted() {
    if (order == Order::none) return;
    while (sorted < rows.size() && (sorted == 0 || InOrder(sorted - 1, sorted))) ++sorted;
  }

  // Row `i`'s key changed.
  void Recheck(std::size_t i) {
    if (order == Order::none) return;
    // O(1): only the neighbours are looked at; Sort extends the prefix
    // further when it runs.
    if (i < sorted) {
      const bool left = i == 0 || InOrder(i - 1, i);
      const bool right = i + 1 >= sorted || InOrder(i, i + 1);
      if (!(left && right)) sorted = i;
    } else if (i == sorted && (i == 0 || InOrder(i - 1, i))) {
      sorted = i + 1;
    }
  }

  void Renumber(std::size_t from) {
    for (std::size_t i = from; i < rows.size(); ++i) rows[i]->index = static_cast<LONG>(i);
  }

  // Stable sort into `o`; only the rows after the sorted prefix are sorted,
  // then merged in.
  LONG Sort(Order o) {
    if (order != o) {
      order = o;
      sorted = 0;
    }
    ExtendSorted();
    const std::size_t n = rows.size();
    if (sorted >= n) return TBL_OK;
    auto less = [this](const std::unique_ptr<CTableRow>& a, const std::unique_ptr<CTableRow>& b) {
      return Key(*a) < Key(*b);
    };
    auto begin = rows.begin();
    auto mid = begin + static_cast<std::ptrdiff_t>(sorted);
    std::stable_sort(mid, rows.end(), less);
    // Rows before the place the first tail row goes to do not move.
    const auto first = std::upper_bound(begin, mid, *mid, less) - begin;
    if (n - sorted == 1) {
      // The common case, one appended row: a rotation, no merge buffer.
      std::rotate(begin + first, mid, rows.end());
    } else {
      std::inplace_merge(begin, mid, rows.end(), less);
    }
    Renumber(static_cast<std::size_t>(first));
    sorted = n;
    return TBL_OK;
  }

  void UnbindAll() {
    for (CBaseRecord* r : records) r->Unbind();
  }
};

CBaseTable::CBaseTable(DWORD tableId) : m_pImpl(std::make_unique<Impl>()) {
  m_pImpl->tableId = tableId;
}

CBaseTable::~CBaseTable() {
  for (CBaseRecord* r : m_pImpl->records) {
    r->m_pRow = nullptr;
    r->m_pTable = nullptr;
  }
}

// Puts a complete row at the end of the table, indexes it and starts
// watching its keys.
CTableRow* CBaseTable::AddRow(std::unique_ptr<CTableRow> row) {
  Impl& impl = *m_pImpl;
  CTableRow* added = row.get();
  added->table = this;
  added->index = static_cast<LONG>(impl.rows.size());
  impl.rows.push_back(std::move(row));
  for (int pos : {impl.schema->GetRecordIdPos(), impl.schema->GetStatusPos()}) {
    if (pos >= 0) static_cast<CIntegerField&>(*added->fields[static_cast<std::size_t>(pos)]).m_pKeyOf = added;
  }
  impl.IndexAdd(added, impl.IdOf(*added));
  impl.Recheck(static_cast<std::size_t>(added->index));
  return added;
}

void CBaseTable::Attach(CBaseRecord* record) { m_pImpl->records.insert(record); }
void CBaseTable::Detach(CBaseRecord* record) { m_pImpl->records.erase(record); }

void CBaseTable::KeyChanged(CTableRow* row, const CIntegerField* field, LONG oldValue) {
  CBaseTable* table = row->table;
  if (table == nullptr) return;
  Impl& impl = *table->m_pImpl;
  const int idPos = impl.schema->GetRecordIdPos();
  const bool isId = idPos >= 0 && row->fields[static_cast<std::size_t>(idPos)].get() == field;
  if (isId) {
    impl.IndexRemove(row, static_cast<DWORD>(oldValue));
    impl.IndexAdd(row, static_cast<DWORD>(field->GetValue()));
  }
  if ((isId && impl.order == Order::byId) || (!isId && impl.order == Order::byStatus)) {
    impl.Recheck(static_cast<std::size_t>(row->index));
  }
}

// ---- schema and parts --------------------------------------------------------

LONG CBaseTable::SetSchema(CBaseSchema* schema) {
  std::unique_ptr<CBaseSchema> owned(schema);
  if (!owned || !m_pImpl->rows.empty()) return TBLERR_BAD_VALUE;
  const LONG rc = owned->DefineSchema();
  if (rc != TBL_OK) return rc;
  const int positions[] = {owned->GetRecordIdPos(), owned->GetStatusPos(),
                           owned->GetCategoryIdPos(), owned->GetPlacementPos()};
  for (std::size_t i = 0; i < 4; ++i) {
    if (positions[i] < 0) continue;
    if (owned->GetFieldType(positions[i]) != eInteger) return TBLERR_BAD_VALUE;
    for (std::size_t j = 0; j < i; ++j) {
      if (positions[j] == positions[i]) return TBLERR_BAD_VALUE;
    }
  }
  m_pImpl->schema = std::move(owned);
  m_pImpl->order = Order::none;
  m_pImpl->sorted = 0;
  return TBL_OK;
}

CCategoryMgr* CBaseTable::GetCategoryManager() { return &m_pImpl->categories; }
CBaseSchema* CBaseTable::GetMySchema() const { return m_pImpl->schema.get(); }
DWORD CBaseTable::GetTableId() const { return m_pImpl->tableId; }

CBaseField* CBaseTable::CreateField(int kind) {
  switch (kind) {
    case eInteger: return new CIntegerField;
    case eDate: return new CDateField;
    case eString: return new CStringField;
    case eBool: return new CBoolField;
    default: return nullptr;
  }
}

// ---- rows ----------------------------------------------------------------------

namespace {

// Makes a blank row of `table`'s layout through its field factory.
std::unique_ptr<CTableRow> MakeBlankRow(CBaseTable& table, const CBaseSchema& schema) {
  auto row = std::make_unique<CTableRow>();
  row->table = &table;
  const int count = schema.GetFieldCount();
  row->fields.reserve(static_cast<std::size_t>(count));
  for (int pos = 0; pos < count; ++pos) {
    const int kind = schema.GetFieldType(pos);
    std::unique_ptr<CBaseField> field(table.CreateField(kind));
    if (!field || field->GetFieldType() != kind) return nullptr;
    row->fields.push_back(std::move(field));
  }
  if (!LibraryFieldsAreIntegers(*row, schema)) return nullptr;
  if (schema.GetPlacementPos() >= 0) {
    static_cast<CIntegerField&>(*row->fields[static_cast<std::size_t>(schema.GetPlacementPos())])
        .SetValue(kNoPlacement);
  }
  return row;
}

}  // namespace

LONG CBaseTable::AppendBlankRecord(CBaseRecord& record) {
  if (record.m_pTable != this) return TBLERR_BAD_VALUE;
  auto row = MakeBlankRow(*this, *m_pImpl->schema);
  if (!row) return TBLERR_BAD_VALUE;
  record.m_pRow = AddRow(std::move(row));
  return TBL_OK;
}

LONG CBaseTable::GetRecordCount() const { return static_cast<LONG>(m_pImpl->rows.size()); }

LONG CBaseTable::AppendDuplicateRecord(const CBaseRecord& source, CBaseRecord& newRecord, int flags) {
  if (source.m_pRow == nullptr || source.m_pTable == nullptr) return TBLERR_NO_FIELD;
  if (newRecord.m_pTable != this) return TBLERR_BAD_VALUE;
  const CBaseSchema& schema = *m_pImpl->schema;
  if (!source.m_pTable->GetMySchema()->IsSameLayout(schema)) return TBLERR_BAD_VALUE;
  CTableRow* from = source.m_pRow;
  // Append through the plain blank row, then copy every field.
  CBaseRecord scratch(*this, 0);
  LONG rc = CBaseTable::AppendBlankRecord(scratch);
  if (rc != TBL_OK) return rc;
  CTableRow* to = scratch.m_pRow;
  for (std::size_t pos = 0; pos < to->fields.size(); ++pos) {
    rc = to->fields[pos]->Assign(*from->fields[pos]);
    if (rc != TBL_OK) {
      // Take the half-copied row out again.
      m_pImpl->IndexRemove(to, m_pImpl->IdOf(*to));
      for (CBaseRecord* r : m_pImpl->records) {
        if (r->m_pRow == to) r->m_pRow = nullptr;
      }
      m_pImpl->Settle();
      m_pImpl->rows.pop_back();
      m_pImpl->sorted = std::min(m_pImpl->sorted, m_pImpl->rows.size());
      return rc;
    }
  }
  if ((flags & 1) == 0) {
    if (schema.GetRecordIdPos() >= 0) scratch.SetRecordId(0);
    if (schema.GetStatusPos() >= 0) scratch.WriteStatusField(fldStatusADD);
  }
  newRecord.m_pRow = to;
  return TBL_OK;
}

LONG CBaseTable::GetRecordAt(LONG row, CBaseRecord& record) {
  if (record.m_pTable != this) return TBLERR_BAD_VALUE;
  if (row < 0 || static_cast<std::size_t>(row) >= m_pImpl->rows.size()) {
    record.m_pRow = nullptr;
    return TBLERR_END;
  }
  record.m_pRow = m_pImpl->rows[static_cast<std::size_t>(row)].get();
  return TBL_OK;
}

LONG CBaseTable::FindRecordById(DWORD recordId, CBaseRecord& record) {
  if (record.m_pTable != this) return TBLERR_BAD_VALUE;
  record.m_pRow = nullptr;
  auto it = m_pImpl->byId.find(recordId);
  if (it == m_pImpl->byId.end() || it->second.empty()) return TBLERR_NOT_FOUND;
  CTableRow* best = it->second.front();
  for (CTableRow* r : it->second) {
    if (r->index < best->index) best = r;
  }
  record.m_pRow = best;
  return TBL_OK;
}

std::uint64_t CBaseTable::GetUnsentRevision() const {
  m_pImpl->Settle();
  return m_pImpl->unsentRevision;
}

LONG CBaseTable::PurgeDeletedRecords() {
  Impl& impl = *m_pImpl;
  impl.Settle();
  if (impl.schema->GetStatusPos() < 0) return TBL_OK;
  std::unordered_set<CTableRow*> gone;
  for (auto& row : impl.rows) {
    if ((impl.StatusOf(*row) & ~fldStatusARCHIVE) == fldStatusDELETE) gone.insert(row.get());
  }
  if (gone.empty()) return TBL_OK;
  for (CBaseRecord* r : impl.records) {
    if (r->m_pRow != nullptr && gone.count(r->m_pRow) != 0) r->m_pRow = nullptr;
  }
  std::vector<std::unique_ptr<CTableRow>> kept;
  kept.reserve(impl.rows.size() - gone.size());
  std::size_t sortedKept = 0;
  for (std::size_t i = 0; i < impl.rows.size(); ++i) {
    auto& row = impl.rows[i];
    if (gone.count(row.get()) != 0) {
      impl.IndexRemove(row.get(), impl.IdOf(*row));
      continue;
    }
    if (i < impl.sorted) ++sortedKept;
    kept.push_back(std::move(row));
  }
  impl.rows = std::move(kept);
  impl.sorted = sortedKept;
  impl.Renumber(0);
  impl.ExtendSorted();
  return TBL_OK;
}

LONG CBaseTable::PurgeAllRecords() {
  m_pImpl->Settle();
  m_pImpl->UnbindAll();
  m_pImpl->rows.clear();
  m_pImpl->byId.clear();
  m_pImpl->sorted = 0;
  return TBL_OK;
}

LONG CBaseTable::ClearPlacementField() {
  const int pos = m_pImpl->schema->GetPlacementPos();
  if (pos < 0) return TBLERR_NO_FIELD;
  for (auto& row : m_pImpl->rows) {
    static_cast<CIntegerField&>(*row->fields[static_cast<std::size_t>(pos)]).SetValue(kNoPlacement);
  }
  return TBL_OK;
}

LONG CBaseTable::SortByRecordId() {
  if (m_pImpl->schema->GetRecordIdPos() < 0) return TBLERR_NO_FIELD;
  return m_pImpl->Sort(Order::byId);
}

LONG CBaseTable::SortByStatus() {
  if (m_pImpl->schema->GetStatusPos() < 0) return TBLERR_NO_FIELD;
  return m_pImpl->Sort(Order::byStatus);
}

// ---- files ---------------------------------------------------------------------

void CBaseTable::Serialize(CArchive& ar) {
  Impl& impl = *m_pImpl;
  if (ar.IsStoring()) {
    ar << static_cast<std::uint32_t>(impl.tableId);
    ar.WriteObject(impl.schema.get());
    impl.categories.Serialize(ar);
    ar << static_cast<std::uint32_t>(impl.rows.size());
    // A field belongs to its row alone: nothing refers back to it.
    for (const auto& row : impl.rows) {
      for (const auto& field : row->fields) ar.WriteOwnedObject(field.get());
    }
    return;
  }

  // Loading: `this` is a fresh table made by class name.
  std::uint32_t tableId = 0;
  ar >> tableId;
  if (impl.tableId != 0 && tableId != impl.tableId) {
    throw CArchiveException(CArchiveException::wrongClass, "table identifier does not match");
  }
  impl.tableId = tableId;

  // The table takes ownership only of objects the archive has just made for
  // it: a back reference (to the table, the schema or another field) could
  // hand one object to two owners, so it is refused.
  auto fresh = [&ar](std::size_t before, const CObject* obj) {
    const auto& made = ar.LoadedObjects();
    return obj != nullptr && made.size() > before && made[before] == obj;
  };
  std::size_t before = ar.LoadedObjects().size();
  CObject* schemaObj = ar.ReadObject(RUNTIME_CLASS(CBaseSchema));
  if (!fresh(before, schemaObj))
    throw CArchiveException(CArchiveException::badClass, "table without a schema");
  std::unique_ptr<CBaseSchema> fileSchema(static_cast<CBaseSchema*>(schemaObj));
  if (impl.schema->GetFieldCount() == 0) {
    // A plain table takes the layout the file gives; its library positions
    // must still be integer fields.
    const CBaseSchema& s = *fileSchema;
    for (int p : {s.GetRecordIdPos(), s.GetStatusPos(), s.GetCategoryIdPos(), s.GetPlacementPos()}) {
      if (p >= 0 && s.GetFieldType(p) != eInteger) {
        throw CArchiveException(CArchiveException::badClass, "library position is not an integer");
      }
    }
    std::swap(impl.schema, fileSchema);
  } else if (!impl.schema->IsSameLayout(*fileSchema)) {
    throw CArchiveException(CArchiveException::wrongClass, "the file has another schema layout");
  }
  // fileSchema (or the replaced empty schema) stays alive until loading
  // ends: the archive may still hand out references to it.

  impl.categories.Serialize(ar);

  std::uint32_t count = 0;
  ar >> count;
  const std::size_t fieldsPerRow = static_cast<std::size_t>(impl.schema->GetFieldCount());
  // Every field costs at least a 4-byte reference tag.
  if ((fieldsPerRow == 0 && count != 0) ||
      (fieldsPerRow != 0 && count > ar.Remaining() / (4 * fieldsPerRow))) {
    throw CArchiveException(CArchiveException::badIndex, "row count beyond the stream");
  }
  const CBaseSchema& schema = *impl.schema;
  impl.rows.reserve(count);
  impl.byId.reserve(count);
  for (std::uint32_t r = 0; r < count; ++r) {
    auto row = std::make_unique<CTableRow>();
    row->fields.reserve(fieldsPerRow);
    for (std::size_t pos = 0; pos < fieldsPerRow; ++pos) {
      before = ar.LoadedObjects().size();
      CObject* obj = ar.ReadObject(RUNTIME_CLASS(CBaseField));
      if (!fresh(before, obj))
        throw CArchiveException(CArchiveException::badIndex, "field missing or shared");
      std::unique_ptr<CBaseField> field(static_cast<CBaseField*>(obj));
      if (field->GetFieldType() != schema.GetFieldType(static_cast<int>(pos))) {
        throw CArchiveException(CArchiveException::wrongClass, "field of another kind than the schema's");
      }
      row->fields.push_back(std::move(field));
    }
    if (!LibraryFieldsAreIntegers(*row, schema)) {
      throw CArchiveException(CArchiveException::wrongClass, "library field is not an integer");
    }
    AddRow(std::move(row));
  }
}

LONG CBaseTable::OpenFrom(const char* path, int /*flags*/) {
  Impl& impl = *m_pImpl;
  PurgeAllRecords();
  impl.categories.DeleteAll();
  impl.order = Order::none;
  if (path == nullptr || *path == '\0') return TBLERR_NO_SUCH_FILE;

  std::unique_ptr<CBaseTable> loaded;
  const CRuntimeClass* myClass = GetRuntimeClass();
  const auto result = quillet::win::LoadArchiveFile(path, [&](CArchive& ar) {
    CObject* obj = ar.ReadObject(myClass);
    if (obj == nullptr) throw CArchiveException(CArchiveException::badClass, "no table in the file");
    loaded.reset(static_cast<CBaseTable*>(obj));
    if (std::strcmp(obj->GetRuntimeClass()->m_lpszClassName, myClass->m_lpszClassName) != 0) {
      throw CArchiveException(CArchiveException::wrongClass, "a table of another class");
    }
    if (ar.Remaining() != 0) throw CArchiveException(CArchiveException::badIndex, "bytes after the table");
  });
  switch (result.status) {
    case quillet::win::ArchiveStatus::ok: break;
    case quillet::win::ArchiveStatus::notFound: return TBLERR_NO_SUCH_FILE;
    case quillet::win::ArchiveStatus::ioError: return TBLERR_READ;
    default: return TBLERR_BAD_FILE;
  }
  Impl& from = *loaded->m_pImpl;
  if (impl.tableId != 0 && from.tableId != impl.tableId) return TBLERR_BAD_FILE;
  if (impl.schema->GetFieldCount() == 0) {
    std::swap(impl.schema, from.schema);
  } else if (!impl.schema->IsSameLayout(*from.schema)) {
    return TBLERR_BAD_FILE;
  }
  impl.tableId = from.tableId;
  impl.categories = from.categories;
  impl.rows = std::move(from.rows);
  from.rows.clear();
  from.byId.clear();
  from.joinedZero.clear();
  impl.byId.clear();
  impl.byId.reserve(impl.rows.size());
  for (auto& row : impl.rows) {
    row->table = this;
    impl.IndexAdd(row.get(), impl.IdOf(*row));
  }
  impl.sorted = 0;
  return TBL_OK;
}

LONG CBaseTable::SaveTo(const char* path) {
  if (path == nullptr || *path == '\0') return TBLERR_WRITE;
  const auto result =
      quillet::win::SaveArchiveFile(path, [this](CArchive& ar) { ar.WriteObject(this); });
  return result ? TBL_OK : TBLERR_WRITE;
}
