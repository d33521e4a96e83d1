// DesktopArchive: the records a conduit archived on the desktop, read and
// changed as the conduits keep them.
//
// The conduits write an archived record to the archive file of its category
// beside their data file: "<Category>.DBA" (a Date Book table) and
// "<Category>.TDA" (a To Do table). Each record is handed out in the
// handheld's own packed form, made by the conduit's own packer, so it lists
// and goes back to a handheld exactly as a HotSync would send it.
//
// A file that cannot be read (missing, damaged, of another kind) is reported
// and left as it was.
#pragma once

#include "platform/win/WinDef.h"

#include <filesystem>
#include <string>
#include <vector>

namespace quillet::tools {

enum class ArchiveKind { kDatebook, kTodo };

struct ArchivedRecord {
  DWORD id = 0;            // the record id it had on the handheld
  BYTE attributes = 0;     // as the packer marks it (archived, private)
  int category = 0;        // its category index on the handheld
  std::vector<BYTE> data;  // the packed record
};

// The kind an archive file's extension names (.DBA, .TDA, any case); false
// for another extension.
bool ArchiveKindOf(const std::filesystem::path& file, ArchiveKind& kind);

// Every record of the file, in its order.
bool ReadArchive(const std::filesystem::path& file, ArchiveKind kind, std::vector<ArchivedRecord>& out,
                 std::string& error);

// Takes the record with `id` out of the file (the file is replaced whole);
// false with a message when there is none or the file cannot be written.
bool RemoveFromArchive(const std::filesystem::path& file, ArchiveKind kind, DWORD id, std::string& error);

}  // namespace quillet::tools
