// BaseTable: a desktop table of records, saved whole to one file.
//
// A table owns its schema (BaseSchema.h), its rows and its category manager.
// A row holds one value per schema position: the built-in kinds as typed
// values the table keeps, a conduit's own kinds as objects of the field
// factory (CreateField, which a conduit table overrides for its own kinds;
// it is not asked for the built-in ones). The schema must not change once
// the table has taken it. Records (BaseRecord.h) are views bound to rows.
//
// Rows share their values copy-on-write: a duplicate of a row of a table of
// the same class, or a table opened from the bytes another live table was
// opened from (a backup that is a copy of the data file), costs no second
// copy of the values until one side changes them, and such a file is not
// parsed again.
//
// Row order is the table order: appends go to the end; SortByRecordId and
// SortByStatus reorder (stable, so equal keys keep their order). The table
// keeps an index from record id to rows, so finding a record by id never
// walks the table, and it remembers which order it is in: sorting a table
// that is already in that order costs nothing, and appending one record to a
// sorted table costs one insertion, not a new sort.
//
// Status order (SortByStatus): archived records first (whatever their
// status), then deleted, pending, added, modified, and unchanged ones last;
// the framework's send step walks the first three groups, then added and
// modified ones, and stops at the first unchanged record.
//
// Files: SaveTo writes the whole table (its class by name, the schema, the
// categories, every row with every field by class name) through the object
// archive into a checked archive file, replacing the old file atomically; a
// failed save leaves the old file whole and answers TBLERR_WRITE. Saving a
// loaded table again gives the same bytes. OpenFrom empties the table
// (records bound to it are unbound, categories cleared) and reads the file:
// TBLERR_NO_SUCH_FILE when there is none, TBLERR_READ when it cannot be read,
// TBLERR_BAD_FILE when it is damaged, of another table class, or of another
// schema layout; after any failure the table is empty and the file untouched.
//
// A conduit's table class derives from CBaseTable, is serialisable by name
// (DECLARE_SERIAL / IMPLEMENT_SERIAL, schema 1), and in its constructor hands
// the base its schema with SetSchema.
//
// Errors are returned, never thrown. Single-threaded, like its callers.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/palm/table/BaseField.h"
#include "platform/palm/table/BaseRecord.h"
#include "platform/palm/table/BaseSchema.h"
#include "platform/palm/table/Category.h"
#include "platform/palm/table/TableErrors.h"
#include "platform/win/Archive.h"
#include "platform/win/WinDef.h"

class QUILLET_EXPORT CBaseTable : public CObject {
  DECLARE_SERIAL(CBaseTable)

 public:
  // `tableId` identifies the kind of table (the calendar's is 0x44420100);
  // it is saved with the table and must match when a file is opened.
  explicit CBaseTable(DWORD tableId = 0);
  ~CBaseTable() override;
  CBaseTable(const CBaseTable&) = delete;
  CBaseTable& operator=(const CBaseTable&) = delete;

  // The whole table; used by SaveTo / OpenFrom.
  void Serialize(CArchive& ar) override;

  // ---- virtual operations --------------------------------------------------
  // A new field of `kind` for a row: the built-in kinds 1, 3, 5, 6; null for
  // any other (a conduit table overrides this for its own kinds).
  virtual CBaseField* CreateField(int kind);
  // Appends a blank row (every field blank, placement -1) and binds `record`
  // (a record constructed on this table) to it. 0, TBLERR_BAD_VALUE for a
  // record of another table or a kind the factory cannot make.
  virtual LONG AppendBlankRecord(CBaseRecord& record);

  // ---- records ---------------------------------------------------------------
  LONG GetRecordCount() const;
  // Appends a row that takes `source`'s content field by field (the source
  // may belong to another table of the same layout) and binds `newRecord`
  // (constructed on this table) to it. `flags` 1 keeps the source's record
  // id, status and archive bit; 0 gives the copy record id 0 and status
  // fldStatusADD. 0; TBLERR_NO_FIELD when the source is unbound;
  // TBLERR_BAD_VALUE when the layouts differ or newRecord is of another
  // table (nothing is appended then).
  LONG AppendDuplicateRecord(const CBaseRecord& source, CBaseRecord& newRecord, int flags);
  // Binds `record` to the row at `row`; TBLERR_END (record unbound) when
  // there is none, TBLERR_BAD_VALUE for a record of another table.
  LONG GetRecordAt(LONG row, CBaseRecord& record);
  // Binds `record` to the first row (table order) with that record id;
  // TBLERR_NOT_FOUND (record unbound) when there is none. Rows with record
  // id 0 (not yet on the handheld) are indexed too.
  LONG FindRecordById(DWORD recordId, CBaseRecord& record);
  // Grows whenever a row comes to have record id 0 (appended with it, given
  // it, or loaded): while it stays the same, every row with id 0 had that
  // id before, so an index over those rows misses none (rows may have left).
  std::uint64_t GetUnsentRevision() const;

  // Removes every row whose status is fldStatusDELETE; 0.
  LONG PurgeDeletedRecords();
  // Removes every row; the categories stay. 0.
  LONG PurgeAllRecords();
  // Every row's placement becomes -1. 0, or TBLERR_NO_FIELD when the schema
  // has no placement position.
  LONG ClearPlacementField();

  LONG SortByRecordId();
  LONG SortByStatus();

  // ---- files -------------------------------------------------------------------
  LONG OpenFrom(const char* path, int flags);  // no flag is defined: pass 0
  LONG SaveTo(const char* path);

  // ---- parts -------------------------------------------------------------------
  CCategoryMgr* GetCategoryManager();  // never null; owned by the table
  CBaseSchema* GetMySchema() const;    // never null; owned by the table
  DWORD GetTableId() const;

 protected:
  // Takes ownership of `schema`, runs its DefineSchema and checks that the
  // library positions are integer fields. Refused (TBLERR_BAD_VALUE, schema
  // destroyed, the old one kept) once the table has rows.
  LONG SetSchema(CBaseSchema* schema);

 private:
  friend class CBaseRecord;
  friend class CTableRow;
  struct Impl;
  std::unique_ptr<Impl> m_pImpl;

  CTableRow* AddRow(std::unique_ptr<CTableRow> row);
  void Attach(CBaseRecord* record);
  void Detach(CBaseRecord* record);
  // The row's record id (`isId`) or status changed from `oldValue`.
  static void KeyChanged(CTableRow* row, bool isId, LONG oldValue);
};
