#include "platform/palm/table/BaseTable.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <span>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "platform/palm/table/TableRow.h"
#include "platform/win/ArchiveFile.h"

IMPLEMENT_SERIAL(CBaseTable, CObject, 1)

namespace {

enum class Order { none, byId, byStatus };

constexpr LONG kNoPlacement = -1;

using quillet::table::RowData;
using quillet::table::RowLayout;
using quillet::table::Slot;
using quillet::table::Store;

// Key indexes of CTableRow::keys (2, the category, is not read here).
constexpr std::uint32_t kIdKey = 0, kStatusKey = 1, kPlacementKey = 3;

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

// A 64-bit hash of a file body: with its length and CRC-32 it tells two
// bodies apart (96 bits), without keeping either.
std::uint64_t BodyHash(std::span<const BYTE> bytes) {
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ bytes.size();
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t w = 0;
    std::memcpy(&w, bytes.data() + i, 8);
    h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  for (; i < bytes.size(); ++i) h = (h ^ bytes[i]) * 0x100000001B3ull;
  return h ^ (h >> 29);
}

// A table's rows as one file's bytes hold them: its own rows at the moment
// it was opened from the file or saved to it. Another table of the same
// class opened from the same bytes takes these rows (sharing their values)
// instead of parsing the file again.
struct Image {
  std::size_t size = 0;
  std::uint32_t crc = 0;
  std::uint64_t hash = 0;
  const CRuntimeClass* cls = nullptr;
  const RowLayout* layout = nullptr;
  DWORD tableId = 0;
  CCategoryMgr categories;
  std::vector<BYTE> categoryBytes;  // the categories as the file holds them
  // The file the image is of, while it is known to hold these bytes still.
  std::string path;
  bool stamped = false;
  quillet::win::FileStamp stamp;
  struct Row {
    LONG keys[4];
    RowData* data;
  };
  std::vector<Row> rows;

  Image() = default;
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  ~Image() {
    for (Row& row : rows) row.data->Release();
  }
  bool Holds(std::size_t bytes, std::uint32_t checksum, std::uint64_t digest) const {
    return size == bytes && crc == checksum && hash == digest;
  }
};

// Every table's image, for other tables to find.
struct Images {
  std::mutex mu;
  std::unordered_set<const Image*> live;
};

Images& TheImages() {
  static auto* images = new Images;  // tables may die during exit
  return *images;
}

}  // namespace

struct CBaseTable::Impl {
  DWORD tableId = 0;
  std::unique_ptr<CBaseSchema> schema = std::make_unique<CBaseSchema>();
  CCategoryMgr categories;
  std::vector<std::unique_ptr<CTableRow>> rows;
  // Record id -> one row of that id; the rows of one id are linked
  // (CTableRow::sameId), so a removal is O(1) even for id 0, which every
  // record the handheld has not seen shares.
  std::unordered_map<DWORD, CTableRow*> byId;
  std::unordered_set<CBaseRecord*> records;
  std::unique_ptr<Image> image;  // the rows as a file holds them (registered in TheImages)
  Order order = Order::none;
  std::size_t sorted = 0;  // rows[0, sorted) are known to be in `order`
  // Rows that came to have record id 0 since the last Settle; counted in
  // unsentRevision only if they still have it then, so a row appended blank
  // and given its id right after does not count.
  std::vector<CTableRow*> joinedZero;
  std::uint64_t unsentRevision = 0;

  const RowLayout* layout = nullptr;  // of `schema`

  DWORD IdOf(const CTableRow& row) const {
    return schema->GetRecordIdPos() < 0 ? 0 : static_cast<DWORD>(row.keys[kIdKey]);
  }
  LONG StatusOf(const CTableRow& row) const { return schema->GetStatusPos() < 0 ? 0 : row.keys[kStatusKey]; }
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
    auto [it, fresh] = byId.try_emplace(id, row);
    row->prevSameId = nullptr;
    row->nextSameId = fresh ? nullptr : it->second;
    if (!fresh) {
      it->second->prevSameId = row;
      it->second = row;
    }
  }
  void IndexRemove(CTableRow* row, DWORD id) {
    auto it = byId.find(id);
    if (it == byId.end()) return;
    if (row->prevSameId != nullptr) row->prevSameId->nextSameId = row->nextSameId;
    if (row->nextSameId != nullptr) row->nextSameId->prevSameId = row->prevSameId;
    if (it->second == row) {
      if (row->nextSameId != nullptr)
        it->second = row->nextSameId;
      else
        byId.erase(it);
    }
    row->prevSameId = row->nextSameId = nullptr;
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

  // The table's image, no longer findable by others.
  std::unique_ptr<Image> TakeImage() {
    if (image) {
      Images& all = TheImages();
      std::lock_guard lock(all.mu);
      all.live.erase(image.get());
    }
    return std::move(image);
  }
  void SetImage(std::unique_ptr<Image> made) {
    TakeImage();
    image = std::move(made);
    if (!image) return;
    Images& all = TheImages();
    std::lock_guard lock(all.mu);
    all.live.insert(image.get());
  }
  std::vector<BYTE> CategoryBytes() const {
    CArchive ar;
    const_cast<CCategoryMgr&>(categories).Serialize(ar);
    return ar.TakeBuffer();
  }
  // The rows, their order and bookkeeping and the categories are the
  // image's: saving the table would write the image's bytes.
  bool IsImage(const Image& image) const {
    if (image.rows.size() != rows.size() || image.tableId != tableId) return false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Image::Row& kept = image.rows[i];
      if (kept.data != rows[i]->data ||
          !std::equal(std::begin(kept.keys), std::end(kept.keys), rows[i]->keys))
        return false;
    }
    return image.categoryBytes == CategoryBytes();
  }
  // An image of the rows as they are now, for the file of that digest.
  std::unique_ptr<Image> MakeImage(const CRuntimeClass* cls, std::size_t size, std::uint32_t crc,
                                   std::uint64_t hash) const {
    auto made = std::make_unique<Image>();
    made->categoryBytes = CategoryBytes();
    made->size = size;
    made->crc = crc;
    made->hash = hash;
    made->cls = cls;
    made->layout = layout;
    made->tableId = tableId;
    made->categories = categories;
    made->rows.reserve(rows.size());
    for (const auto& row : rows) {
      Image::Row kept{};
      std::copy(std::begin(row->keys), std::end(row->keys), std::begin(kept.keys));
      kept.data = row->data;
      kept.data->Retain();
      made->rows.push_back(kept);
    }
    return made;
  }

  ~Impl() { TakeImage(); }
};

CBaseTable::CBaseTable(DWORD tableId) : m_pImpl(std::make_unique<Impl>()) {
  m_pImpl->tableId = tableId;
  m_pImpl->layout = &RowLayout::For(*m_pImpl->schema);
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
  impl.IndexAdd(added, impl.IdOf(*added));
  impl.Recheck(static_cast<std::size_t>(added->index));
  return added;
}

void CBaseTable::Attach(CBaseRecord* record) { m_pImpl->records.insert(record); }
void CBaseTable::Detach(CBaseRecord* record) { m_pImpl->records.erase(record); }

void CBaseTable::KeyChanged(CTableRow* row, bool isId, LONG oldValue) {
  CBaseTable* table = row->table;
  if (table == nullptr) return;
  Impl& impl = *table->m_pImpl;
  if (isId) {
    impl.IndexRemove(row, static_cast<DWORD>(oldValue));
    impl.IndexAdd(row, static_cast<DWORD>(row->keys[kIdKey]));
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
  m_pImpl->layout = &RowLayout::For(*m_pImpl->schema);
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

// ---- row layouts and blocks ------------------------------------------------------

namespace quillet::table {

struct LayoutBuilder {
  static RowLayout Build(const CBaseSchema& schema) {
    RowLayout layout;
    const int count = schema.GetFieldCount();
    layout.m_Slots.resize(static_cast<std::size_t>(count));
    const int keyPos[4] = {schema.GetRecordIdPos(), schema.GetStatusPos(), schema.GetCategoryIdPos(),
                           schema.GetPlacementPos()};
    // Widest values first, so each stays aligned without padding.
    std::size_t offset = 0;
    auto place = [&](Store store, std::size_t size) {
      for (int pos = 0; pos < count; ++pos) {
        Slot& slot = layout.m_Slots[static_cast<std::size_t>(pos)];
        slot.kind = schema.GetFieldType(pos);
        const int* key = std::find(std::begin(keyPos), std::end(keyPos), pos);
        Store want = Store::object;
        switch (slot.kind) {
          case eInteger:
            want = key != std::end(keyPos) ? Store::key : Store::integer;
            break;
          case eDate:
            want = Store::date;
            break;
          case eBool:
            want = Store::boolean;
            break;
          case eString:
            want = Store::text;
            break;
          default:
            break;
        }
        if (want != store) continue;
        slot.store = store;
        if (store == Store::key) {
          slot.offset = static_cast<std::uint32_t>(key - std::begin(keyPos));
          continue;
        }
        slot.offset = static_cast<std::uint32_t>(offset);
        offset += size;
      }
    };
    place(Store::key, 0);
    place(Store::text, sizeof(CString));
    place(Store::object, sizeof(CBaseField*));
    place(Store::date, sizeof(time_t));
    place(Store::integer, sizeof(LONG));
    place(Store::boolean, sizeof(bool));
    layout.m_Bytes = offset;
    layout.m_HasObjects = std::any_of(layout.m_Slots.begin(), layout.m_Slots.end(),
                                      [](const Slot& slot) { return slot.store == Store::object; });
    return layout;
  }
};

const RowLayout& RowLayout::For(const CBaseSchema& schema) {
  using Key = std::tuple<std::vector<int>, int, int, int, int>;
  static std::mutex mu;
  static auto* layouts = new std::map<Key, RowLayout>;  // for the life of the process
  std::vector<int> kinds;
  for (int pos = 0; pos < schema.GetFieldCount(); ++pos) kinds.push_back(schema.GetFieldType(pos));
  Key key{std::move(kinds), schema.GetRecordIdPos(), schema.GetStatusPos(), schema.GetCategoryIdPos(),
          schema.GetPlacementPos()};
  std::lock_guard lock(mu);
  auto it = layouts->find(key);
  if (it == layouts->end()) it = layouts->emplace(std::move(key), LayoutBuilder::Build(schema)).first;
  return it->second;
}

std::uint64_t RowData::NextStamp() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

RowData* RowData::MakeValues(const RowLayout& layout) {
  void* memory = ::operator new(sizeof(RowData) + layout.Bytes());
  RowData* data = new (memory) RowData(layout);
  std::byte* values = data->Values();
  for (const Slot& slot : layout.Slots()) {
    switch (slot.store) {
      case Store::key:
        break;
      case Store::integer:
        new (values + slot.offset) LONG(0);
        break;
      case Store::date:
        new (values + slot.offset) time_t(0);
        break;
      case Store::boolean:
        new (values + slot.offset) bool(false);
        break;
      case Store::text:
        new (values + slot.offset) CString();
        break;
      case Store::object:
        new (values + slot.offset) CBaseField*(nullptr);
        break;
    }
  }
  return data;
}

RowData* RowData::MakeBlank(const RowLayout& layout, CBaseTable& factory) {
  RowData* data = MakeValues(layout);
  for (const Slot& slot : layout.Slots()) {
    if (slot.store != Store::object) continue;
    CBaseField* field = factory.CreateField(slot.kind);
    if (field != nullptr && field->GetFieldType() != slot.kind) {
      delete field;
      field = nullptr;
    }
    if (field == nullptr) {
      data->Release();
      return nullptr;
    }
    data->At<CBaseField*>(slot.offset) = field;
  }
  return data;
}

namespace {

// A conduit's field object as a file would give it back: its class and
// everything it saves (an Assign may copy less).
CBaseField* CloneObject(const CBaseField& field) {
  try {
    CArchive out;
    out.WriteOwnedObject(&field);
    CArchive in(std::span<const BYTE>(out.Buffer()));
    return static_cast<CBaseField*>(in.ReadObject(RUNTIME_CLASS(CBaseField)));
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

RowData* RowData::Copy(const RowData& from, CBaseTable* factory) {
  RowData* data = factory != nullptr ? MakeBlank(from.Layout(), *factory) : MakeValues(from.Layout());
  if (data == nullptr) return nullptr;
  for (const Slot& slot : from.Layout().Slots()) {
    switch (slot.store) {
      case Store::key:
        break;
      case Store::integer:
        data->At<LONG>(slot.offset) = from.At<LONG>(slot.offset);
        break;
      case Store::date:
        data->At<time_t>(slot.offset) = from.At<time_t>(slot.offset);
        break;
      case Store::boolean:
        data->At<bool>(slot.offset) = from.At<bool>(slot.offset);
        break;
      case Store::text:
        data->At<CString>(slot.offset) = from.At<CString>(slot.offset);
        break;
      case Store::object: {
        CBaseField*& mine = data->At<CBaseField*>(slot.offset);
        const bool copied = factory != nullptr ? mine->Assign(*from.Object(slot.offset)) == 0
                                               : (mine = CloneObject(*from.Object(slot.offset))) != nullptr;
        if (!copied) {
          data->Release();
          return nullptr;
        }
        break;
      }
    }
  }
  return data;
}

void RowData::Destroy() {
  std::byte* values = Values();
  for (const Slot& slot : m_Layout->Slots()) {
    if (slot.store == Store::text) {
      std::launder(reinterpret_cast<CString*>(values + slot.offset))->~CString();
    } else if (slot.store == Store::object) {
      delete Object(slot.offset);  // null only in a blank block whose making failed
    }
  }
  this->~RowData();
  ::operator delete(this);
}

}  // namespace quillet::table

// ---- row writers ---------------------------------------------------------------

bool CTableRow::Unshare() {
  if (!data->Shared()) return true;
  RowData* own = RowData::Copy(*data, nullptr);
  if (own == nullptr) own = RowData::Copy(*data, table);  // a kind the archive cannot copy
  if (own == nullptr) return false;
  data->Release();
  data = own;
  return true;
}

void CTableRow::SetInt(int position, LONG value) {
  const Slot& slot = SlotAt(position);
  if (slot.store == Store::key) {
    LONG& key = keys[slot.offset];
    if (key == value) return;
    const LONG old = key;
    key = value;
    if (slot.offset == kIdKey || slot.offset == kStatusKey)
      CBaseTable::KeyChanged(this, slot.offset == kIdKey, old);
    return;
  }
  if (data->At<LONG>(slot.offset) == value || !Unshare()) return;
  data->At<LONG>(slot.offset) = value;
  data->Touch();
}

void CTableRow::SetDate(int position, time_t value) {
  const std::uint32_t offset = SlotAt(position).offset;
  if (data->At<time_t>(offset) == value || !Unshare()) return;
  data->At<time_t>(offset) = value;
  data->Touch();
}

void CTableRow::SetBool(int position, bool value) {
  const std::uint32_t offset = SlotAt(position).offset;
  if (data->At<bool>(offset) == value || !Unshare()) return;
  data->At<bool>(offset) = value;
  data->Touch();
}

void CTableRow::SetText(int position, const CString& value) {
  const std::uint32_t offset = SlotAt(position).offset;
  if (data->At<CString>(offset).str() == value.str() || !Unshare()) return;
  data->At<CString>(offset) = value;
  data->Touch();
}

CBaseField* CTableRow::MutableObject(int position) {
  Unshare();
  data->Touch();  // the caller may change the object
  return Object(position);
}

// ---- rows ----------------------------------------------------------------------

namespace {

// A blank row of `table`'s layout (placement -1); null when the field
// factory cannot make one of the conduit's kinds.
std::unique_ptr<CTableRow> MakeBlankRow(CBaseTable& table, const RowLayout& layout) {
  RowData* data = RowData::MakeBlank(layout, table);
  if (data == nullptr) return nullptr;
  auto row = std::make_unique<CTableRow>();
  row->table = &table;
  row->data = data;
  row->keys[kPlacementKey] = kNoPlacement;
  return row;
}

}  // namespace

LONG CBaseTable::AppendBlankRecord(CBaseRecord& record) {
  if (record.m_pTable != this) return TBLERR_BAD_VALUE;
  auto row = MakeBlankRow(*this, *m_pImpl->layout);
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
  const CTableRow& from = *source.m_pRow;
  auto row = std::make_unique<CTableRow>();
  row->table = this;
  if (&from.data->Layout() == m_pImpl->layout &&
      (!m_pImpl->layout->HasObjects() || source.m_pTable->GetRuntimeClass() == GetRuntimeClass())) {
    // The same values, shared until one side changes them.
    from.data->Retain();
    row->data = from.data;
  } else {
    // A conduit's objects of another table's factory: copied into this one's.
    row->data = RowData::Copy(*from.data, this);
    if (row->data == nullptr) return TBLERR_BAD_VALUE;
  }
  std::copy(std::begin(from.keys), std::end(from.keys), std::begin(row->keys));
  if ((flags & 1) == 0) {
    row->keys[kIdKey] = 0;
    if (schema.GetStatusPos() >= 0) row->keys[kStatusKey] = fldStatusADD;
  }
  newRecord.m_pRow = AddRow(std::move(row));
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
  if (it == m_pImpl->byId.end()) return TBLERR_NOT_FOUND;
  CTableRow* best = it->second;
  for (CTableRow* r = best->nextSameId; r != nullptr; r = r->nextSameId) {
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
  for (auto& row : m_pImpl->rows) row->keys[kPlacementKey] = kNoPlacement;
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
    // Room for the rows: a tag and a kind per field, then the value.
    std::size_t bytes = 0;
    for (const auto& row : impl.rows) {
      for (const Slot& slot : row->data->Layout().Slots()) {
        switch (slot.store) {
          case Store::key:
          case Store::integer:
            bytes += 12;
            break;
          case Store::date:
            bytes += 16;
            break;
          case Store::boolean:
            bytes += 9;
            break;
          case Store::text:
            bytes += 12 + row->data->At<CString>(slot.offset).str().size();
            break;
          case Store::object:
            bytes += 64;
            break;
        }
      }
    }
    ar.Reserve(bytes);
    // A field belongs to its row alone: nothing refers back to it. Each is
    // written as its field object writes itself: a built-in kind as its
    // class's tag, its kind and its value.
    for (const auto& row : impl.rows) {
      const RowData& data = *row->data;
      for (const Slot& slot : data.Layout().Slots()) {
        switch (slot.store) {
          case Store::key:
          case Store::integer:
            ar.WriteOwnedObjectTag(RUNTIME_CLASS(CIntegerField));
            ar.WriteValue(std::int32_t(eInteger));
            ar.WriteValue(
                std::int32_t(slot.store == Store::key ? row->keys[slot.offset] : data.At<LONG>(slot.offset)));
            break;
          case Store::date:
            ar.WriteOwnedObjectTag(RUNTIME_CLASS(CDateField));
            ar.WriteValue(std::int32_t(eDate));
            ar.WriteValue(static_cast<long long>(data.At<time_t>(slot.offset)));
            break;
          case Store::boolean:
            ar.WriteOwnedObjectTag(RUNTIME_CLASS(CBoolField));
            ar.WriteValue(std::int32_t(eBool));
            ar.WriteValue(static_cast<BYTE>(data.At<bool>(slot.offset) ? 1 : 0));
            break;
          case Store::text:
            ar.WriteOwnedObjectTag(RUNTIME_CLASS(CStringField));
            ar.WriteValue(std::int32_t(eString));
            ar << data.At<CString>(slot.offset);
            break;
          case Store::object:
            ar.WriteOwnedObject(data.Object(slot.offset));
            break;
        }
      }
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
    impl.layout = &RowLayout::For(*impl.schema);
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
  const RowLayout& layout = *impl.layout;
  impl.rows.reserve(count);
  impl.byId.reserve(count);
  // The built-in kinds are read straight into the row, without a field
  // object each; their bodies are what the classes' Serialize reads.
  const CRuntimeClass* const builtIn[] = {RUNTIME_CLASS(CIntegerField), RUNTIME_CLASS(CDateField),
                                          RUNTIME_CLASS(CStringField), RUNTIME_CLASS(CBoolField)};
  const int builtInKind[] = {eInteger, eDate, eString, eBool};
  for (std::uint32_t r = 0; r < count; ++r) {
    auto row = std::make_unique<CTableRow>();
    row->data = RowData::MakeValues(layout);
    for (std::size_t pos = 0; pos < fieldsPerRow; ++pos) {
      const Slot& slot = layout.Slots()[pos];
      before = ar.LoadedObjects().size();
      const CRuntimeClass* bodyOf = ar.NextKnownClass();
      CObject* obj = nullptr;
      if (bodyOf != nullptr &&
          std::find(std::begin(builtIn), std::end(builtIn), bodyOf) != std::end(builtIn)) {
        ar.TakeKnownClassBody();
      } else {
        obj = ar.ReadObjectOrBody(RUNTIME_CLASS(CBaseField), builtIn, bodyOf);
      }
      if (bodyOf != nullptr) {
        const int kind =
            builtInKind[std::find(std::begin(builtIn), std::end(builtIn), bodyOf) - std::begin(builtIn)];
        if (ar.ReadValue<std::int32_t>() != kind)
          throw CArchiveException(CArchiveException::badClass, "field kind does not match its class");
        if (kind != slot.kind) {
          throw CArchiveException(CArchiveException::wrongClass, "field of another kind than the schema's");
        }
        switch (slot.store) {
          case Store::key:
            row->keys[slot.offset] = ar.ReadValue<std::int32_t>();
            break;
          case Store::integer:
            row->data->At<LONG>(slot.offset) = ar.ReadValue<std::int32_t>();
            break;
          case Store::date:
            row->data->At<time_t>(slot.offset) = static_cast<time_t>(ar.ReadValue<long long>());
            break;
          case Store::text:
            ar >> row->data->At<CString>(slot.offset);
            break;
          case Store::boolean:
            row->data->At<bool>(slot.offset) = ar.ReadValue<BYTE>() != 0;
            break;
          case Store::object:
            break;  // no built-in kind is stored as an object
        }
        continue;
      }
      if (!fresh(before, obj))
        throw CArchiveException(CArchiveException::badIndex, "field missing or shared");
      std::unique_ptr<CBaseField> field(static_cast<CBaseField*>(obj));
      if (field->GetFieldType() != slot.kind) {
        throw CArchiveException(CArchiveException::wrongClass, "field of another kind than the schema's");
      }
      if (slot.store != Store::object) {
        // A class of its own for a built-in kind: not what a table stores.
        throw CArchiveException(CArchiveException::wrongClass, "field of another class than its kind's");
      }
      row->data->At<CBaseField*>(slot.offset) = field.release();
    }
    AddRow(std::move(row));
  }
}

LONG CBaseTable::OpenFrom(const char* path, int /*flags*/) {
  Impl& impl = *m_pImpl;
  // This table's own image stays usable for the bytes it was made from.
  std::unique_ptr<Image> own = impl.TakeImage();
  PurgeAllRecords();
  impl.categories.DeleteAll();
  impl.order = Order::none;
  if (path == nullptr || *path == '\0') return TBLERR_NO_SUCH_FILE;

  std::string bytes;
  std::span<const BYTE> body;
  std::uint32_t crc = 0;
  // The file is known to hold the bytes read when nothing changed it
  // meanwhile: its stamp is the same before and after.
  quillet::win::FileStamp before, after;
  const bool stampedBefore = quillet::win::StampArchiveFile(path, before);
  // The checksum is computed only when the body is parsed: bytes another
  // table already holds (by length, checksum and hash) were checked then.
  const auto read = quillet::win::ReadArchiveFile(path, bytes, body, crc, false);
  const bool stamped = stampedBefore && quillet::win::StampArchiveFile(path, after) && after == before;
  auto stampImage = [&](Image& image) {
    image.path = path;
    image.stamped = stamped;
    image.stamp = after;
  };
  switch (read.status) {
    case quillet::win::ArchiveStatus::ok:
      break;
    case quillet::win::ArchiveStatus::notFound:
      return TBLERR_NO_SUCH_FILE;
    case quillet::win::ArchiveStatus::ioError:
      return TBLERR_READ;
    default:
      return TBLERR_BAD_FILE;
  }
  const std::uint64_t hash = BodyHash(body);

  // The same bytes as a live table of this class and layout was opened from
  // or saved to: its rows, shared, not a second parse.
  const CRuntimeClass* myClass = GetRuntimeClass();
  auto fits = [&](const Image& image) {
    return image.Holds(body.size(), crc, hash) && image.cls == myClass && image.layout == impl.layout &&
           impl.schema->GetFieldCount() > 0 && (impl.tableId == 0 || image.tableId == impl.tableId);
  };
  auto takeRows = [&](const Image& image) {
    impl.tableId = image.tableId;
    impl.categories = image.categories;
    impl.rows.reserve(image.rows.size());
    impl.byId.reserve(image.rows.size());
    for (const Image::Row& kept : image.rows) {
      auto row = std::make_unique<CTableRow>();
      std::copy(std::begin(kept.keys), std::end(kept.keys), std::begin(row->keys));
      row->data = kept.data;
      row->data->Retain();
      AddRow(std::move(row));
    }
    impl.sorted = 0;
  };
  if (own && fits(*own)) {
    takeRows(*own);
    stampImage(*own);
    impl.SetImage(std::move(own));
    return TBL_OK;
  }
  own.reset();
  {
    Images& all = TheImages();
    std::lock_guard lock(all.mu);
    for (const Image* image : all.live) {
      if (!fits(*image)) continue;
      takeRows(*image);
      return TBL_OK;
    }
  }

  if (quillet::win::Crc32(body) != crc) return TBLERR_BAD_FILE;
  std::unique_ptr<CBaseTable> loaded;
  const auto result = quillet::win::LoadArchiveBytes(body, [&](CArchive& ar) {
    CObject* obj = ar.ReadObject(myClass);
    if (obj == nullptr) throw CArchiveException(CArchiveException::badClass, "no table in the file");
    loaded.reset(static_cast<CBaseTable*>(obj));
    if (std::strcmp(obj->GetRuntimeClass()->m_lpszClassName, myClass->m_lpszClassName) != 0) {
      throw CArchiveException(CArchiveException::wrongClass, "a table of another class");
    }
    if (ar.Remaining() != 0) throw CArchiveException(CArchiveException::badIndex, "bytes after the table");
  });
  if (!result) return TBLERR_BAD_FILE;
  Impl& from = *loaded->m_pImpl;
  if (impl.tableId != 0 && from.tableId != impl.tableId) return TBLERR_BAD_FILE;
  if (impl.schema->GetFieldCount() == 0) {
    std::swap(impl.schema, from.schema);
    impl.layout = &RowLayout::For(*impl.schema);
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
  auto image = impl.MakeImage(myClass, body.size(), crc, hash);
  stampImage(*image);
  impl.SetImage(std::move(image));
  return TBL_OK;
}

LONG CBaseTable::SaveTo(const char* path) {
  if (path == nullptr || *path == '\0') return TBLERR_WRITE;
  Impl& impl = *m_pImpl;
  // Nothing changed since the table was opened from, or saved to, this
  // file, and nothing changed the file: the save would write its bytes.
  if (impl.image && impl.image->stamped && impl.image->path == path && impl.IsImage(*impl.image)) {
    const auto kept = quillet::win::KeepArchiveFile(path, impl.image->stamp);
    if (kept) return TBL_OK;
    if (kept.status != quillet::win::ArchiveStatus::notFound) return TBLERR_WRITE;
  }
  std::size_t size = 0;
  std::uint32_t crc = 0;
  std::uint64_t hash = 0;
  const auto result = quillet::win::SaveArchiveFile(
      path, [this](CArchive& ar) { ar.WriteObject(this); },
      [&](std::span<const BYTE> body, std::uint32_t checksum) {
        size = body.size();
        crc = checksum;
        hash = BodyHash(body);
      });
  if (!result) return TBLERR_WRITE;
  // The file now holds these rows: a table opened from it takes them.
  auto image = impl.MakeImage(GetRuntimeClass(), size, crc, hash);
  image->path = path;
  image->stamped = quillet::win::StampArchiveFile(path, image->stamp);
  impl.SetImage(std::move(image));
  return TBL_OK;
}
