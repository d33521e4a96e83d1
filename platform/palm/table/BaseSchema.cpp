/*
 * Holds a table's layout, the field kinds and four library positions, and saves or loads it. The
 * setters check ranges against the current field count, so a derived schema has to set the count
 * before kinds and positions. Loading reads into locals and replaces the members only after every
 * check has passed.
 */
#include "platform/palm/table/BaseSchema.h"

#include "platform/palm/table/BaseField.h"
#include "platform/palm/table/TableErrors.h"

IMPLEMENT_SERIAL(CBaseSchema, CObject, 1)

namespace {

constexpr int kMaxFields = 255;

}  // namespace

CBaseSchema::~CBaseSchema() = default;

LONG CBaseSchema::DefineSchema() { return TBL_OK; }

LONG CBaseSchema::SetFieldCount(int count) {
  if (count < 0 || count > kMaxFields) return TBLERR_BAD_VALUE;
  // Library positions are not checked again here, so set them after the list shrinks.
  m_Kinds.resize(static_cast<std::size_t>(count), eNoField);
  return TBL_OK;
}

LONG CBaseSchema::SetFieldType(int position, int kind) {
  if (position < 0 || position >= GetFieldCount()) return TBLERR_BAD_VALUE;
  m_Kinds[static_cast<std::size_t>(position)] = kind;
  return TBL_OK;
}

LONG CBaseSchema::SetLibraryPositions(int recordIdPos, int statusPos, int categoryIdPos,
                                      int placementPos) {
  const int positions[] = {recordIdPos, statusPos, categoryIdPos, placementPos};
  for (int p : positions) {
    // All four are checked before any is stored, so a refusal leaves the old set whole.
    if (p < -1 || p >= GetFieldCount()) return TBLERR_BAD_VALUE;
  }
  m_RecordIdPos = recordIdPos;
  m_StatusPos = statusPos;
  m_CategoryIdPos = categoryIdPos;
  m_PlacementPos = placementPos;
  return TBL_OK;
}

int CBaseSchema::GetFieldType(int position) const {
  if (position < 0 || position >= GetFieldCount()) return eNoField;
  return m_Kinds[static_cast<std::size_t>(position)];
}

BOOL CBaseSchema::IsSameLayout(const CBaseSchema& other) const {
  return m_Kinds == other.m_Kinds && m_RecordIdPos == other.m_RecordIdPos &&
         m_StatusPos == other.m_StatusPos && m_CategoryIdPos == other.m_CategoryIdPos &&
         m_PlacementPos == other.m_PlacementPos;
}

void CBaseSchema::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    // Loading reads in this same order. Three fields give nine values: tag, count, three kinds,
    // four positions.
    ar << static_cast<std::int32_t>(m_Tag) << static_cast<std::uint32_t>(m_Kinds.size());
    for (int kind : m_Kinds) ar << static_cast<std::int32_t>(kind);
    ar << static_cast<std::int32_t>(m_RecordIdPos) << static_cast<std::int32_t>(m_StatusPos)
       << static_cast<std::int32_t>(m_CategoryIdPos) << static_cast<std::int32_t>(m_PlacementPos);
    return;
  }
  std::int32_t tag = 0;
  std::uint32_t count = 0;
  ar >> tag >> count;
  // Checked before the vector is sized, so a damaged count cannot cause a huge allocation.
  if (count > kMaxFields) throw CArchiveException(CArchiveException::badIndex, "schema field count");
  std::vector<int> kinds(count);
  for (auto& kind : kinds) {
    std::int32_t k = 0;
    ar >> k;
    kind = k;
  }
  std::int32_t pos[4] = {};
  for (auto& p : pos) {
    ar >> p;
    // With three fields, -1 to 2 pass and 3 throws.
    if (p < -1 || p >= static_cast<std::int32_t>(count)) {
      throw CArchiveException(CArchiveException::badIndex, "schema library position");
    }
  }
  m_Tag = tag;
  m_Kinds = std::move(kinds);
  m_RecordIdPos = pos[0];
  m_StatusPos = pos[1];
  m_CategoryIdPos = pos[2];
  m_PlacementPos = pos[3];
}
