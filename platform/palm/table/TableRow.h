// TableRow: one row of a table, as the library keeps it. Private to the
// table library; callers reach rows only through CBaseRecord.
//
// A row keeps its four bookkeeping values (record id, status, category id,
// placement) itself and every other value in a RowData block, laid out once
// per schema layout (RowLayout): the built-in kinds as plain typed values, a
// conduit's own kinds as the field objects its table's factory made. Field
// objects for the built-in kinds exist only as views a record hands out
// (BaseField.h).
//
// Blocks are shared copy-on-write: a duplicate of a row, or a table loaded
// from the same bytes as another, refers to the same block until one of
// them writes a value (Unshare). The bookkeeping values, which a sync
// changes on every row, are never shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "platform/palm/table/BaseField.h"
#include "platform/win/String.h"
#include "platform/win/WinDef.h"

class CBaseSchema;
class CBaseTable;

namespace quillet::table {

enum class Store : std::uint8_t { key, integer, date, boolean, text, object };

// Where each position's value lives. For a key, `offset` is its index in
// CTableRow::keys (0 id, 1 status, 2 category, 3 placement).
struct Slot {
  Store store = Store::integer;
  int kind = eNoField;
  std::uint32_t offset = 0;
};

class RowLayout {
 public:
  // The layout of a schema's kinds and library positions; one per distinct
  // layout for the life of the process, so blocks may outlive any table.
  static const RowLayout& For(const CBaseSchema& schema);

  const std::vector<Slot>& Slots() const { return m_Slots; }
  std::size_t Bytes() const { return m_Bytes; }
  bool HasObjects() const { return m_HasObjects; }

 private:
  std::vector<Slot> m_Slots;
  std::size_t m_Bytes = 0;
  bool m_HasObjects = false;
  friend struct LayoutBuilder;
};

// A reference-counted block of a row's values; single-threaded like the
// tables that use it.
class RowData {
 public:
  // Blank values: 0, empty text, false, and no object for a conduit's kind
  // (to be given one before the block is used).
  static RowData* MakeValues(const RowLayout& layout);
  // Blank values: 0, empty text, false, and for a conduit's kind a fresh
  // object of `factory` (null when the factory cannot make the kind).
  static RowData* MakeBlank(const RowLayout& layout, CBaseTable& factory);
  // A copy of `from` of its own (null when an object cannot be copied): a
  // conduit's objects are made by `factory` and take the other's value
  // (Assign), or without a factory are copies of the same class made
  // through the archive.
  static RowData* Copy(const RowData& from, CBaseTable* factory);

  // Unique to these values: a new block, and every write to one, takes a
  // stamp no values had before.
  std::uint64_t Stamp() const { return m_Stamp; }
  void Touch() { m_Stamp = NextStamp(); }

  void Retain() { ++m_Refs; }
  void Release() {
    if (--m_Refs == 0) Destroy();
  }
  bool Shared() const { return m_Refs > 1; }
  const RowLayout& Layout() const { return *m_Layout; }

  template <class T>
  T& At(std::uint32_t offset) {
    return *std::launder(reinterpret_cast<T*>(Values() + offset));
  }
  template <class T>
  const T& At(std::uint32_t offset) const {
    return *std::launder(reinterpret_cast<const T*>(Values() + offset));
  }
  CBaseField* Object(std::uint32_t offset) const { return At<CBaseField*>(offset); }

 private:
  explicit RowData(const RowLayout& layout) : m_Layout(&layout), m_Stamp(NextStamp()) {}
  static std::uint64_t NextStamp();
  void Destroy();
  std::byte* Values() { return reinterpret_cast<std::byte*>(this) + sizeof(RowData); }
  const std::byte* Values() const { return reinterpret_cast<const std::byte*>(this) + sizeof(RowData); }

  const RowLayout* m_Layout;
  std::uint64_t m_Stamp;
  std::uint32_t m_Refs = 1;
};

}  // namespace quillet::table

class CTableRow {
 public:
  CTableRow() = default;
  CTableRow(const CTableRow&) = delete;
  CTableRow& operator=(const CTableRow&) = delete;
  ~CTableRow() {
    if (data != nullptr) data->Release();
  }

  const quillet::table::Slot& SlotAt(int position) const {
    return data->Layout().Slots()[static_cast<std::size_t>(position)];
  }
  int FieldCount() const { return static_cast<int>(data->Layout().Slots().size()); }

  LONG Int(int position) const {
    const auto& s = SlotAt(position);
    return s.store == quillet::table::Store::key ? keys[s.offset] : data->At<LONG>(s.offset);
  }
  time_t Date(int position) const { return data->At<time_t>(SlotAt(position).offset); }
  bool Bool(int position) const { return data->At<bool>(SlotAt(position).offset); }
  const CString& Text(int position) const { return data->At<CString>(SlotAt(position).offset); }
  CBaseField* Object(int position) const { return data->Object(SlotAt(position).offset); }

  // Writers (BaseTable.cpp): each gives the row a block of its own first
  // when the value changes; a new record id or status is told to the table.
  void SetInt(int position, LONG value);
  void SetDate(int position, time_t value);
  void SetBool(int position, bool value);
  void SetText(int position, const CString& value);
  // The conduit's object at `position`, in a block of this row's own.
  CBaseField* MutableObject(int position);
  // Gives the row a block of its own; false when the copy could not be made.
  bool Unshare();

  CBaseTable* table = nullptr;
  LONG index = 0;  // place in table order, kept current by the table
  LONG keys[4] = {0, 0, 0, -1};
  quillet::table::RowData* data = nullptr;
  // The other rows of the same record id, in the table's id index.
  CTableRow* prevSameId = nullptr;
  CTableRow* nextSameId = nullptr;
};
