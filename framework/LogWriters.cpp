// The HotSync log messages: each a fixed list of string-table lines, the
// first carrying the message's activity code, the others -1, after the
// conduit's header line when it is due.
#include <cstdio>
#include <cstring>

#include "framework/ConduitMonitor.h"
#include "framework/LogMessages.h"
#include "platform/palm/sync/HotSyncLog.h"
#include "platform/palm/table/TableErrors.h"
#include "platform/win/Files.h"
#include "platform/win/StringRes.h"

namespace {
// Every line goes through a 128-character buffer: longer lines are cut there.
constexpr size_t kLineSize = 128;
}  // namespace

// The buffer has at least one byte even for a size of 0 or less, so back() is valid and the result
// is then empty. It starts zero-filled, so a load that writes nothing also gives an empty string.
// At the default size a text keeps at most 127 characters.
std::string CConduitMonitor::LoadText(UINT id, int size) const {
  std::vector<char> buffer(size_t(size > 0 ? size : 1), '\0');
  LoadString(m_Module, id, buffer.data(), int(buffer.size()));
  buffer.back() = '\0';
  return std::string(buffer.data());
}

void CConduitMonitor::WriteLogEntry(const char* text, int activity) { LogAddEntry(text, activity, FALSE); }

// Does not check for the header itself: a writer calls LogHeader, or LogMessage, before its first
// line. A text of 130 characters loses its last 3.
void CConduitMonitor::AddLogLine(const std::string& text, int activity) {
  const std::string line = text.substr(0, kLineSize - 1);
  WriteLogEntry(line.c_str(), activity);
}

void CConduitMonitor::LogHeader() {
  // Only the low 16 bits of the count decide. Once they are non-zero, later messages go out
  // without a second header.
  if ((LogConduitMessageCount() & 0xFFFF) != 0) return;
  // Zero-filled because the framework's LoadConduitName writes nothing; the header is then just
  // the prefix. The prefix takes 3 of the 127 characters, leaving 124 for the name.
  char name[kLineSize] = {};
  LoadConduitName(name, int(kLineSize));
  name[kLineSize - 1] = '\0';
  AddLogLine(std::string(kLogHeaderPrefix) + name, LOG_ACTIVITY_TEXT);
}

// A conduit that leaves LogRecordData at its default gives an empty string here, and the message
// then carries an empty line where the description would stand.
std::string CConduitMonitor::RecordText(CBaseRecord& record) {
  char buffer[kRecordTextSize] = {};
  LogRecordData(record, buffer, kRecordTextSize);
  buffer[kRecordTextSize - 1] = '\0';
  return buffer;
}

// recordAfter counts lines from 1, because line is raised before the comparison; -1 therefore
// never matches, and a value above the number of ids drops the description. LogCopyToHHFailed,
// with two ids and recordAfter 1, writes 3315 with activity 9, then the record, then 3312.
void CConduitMonitor::LogMessage(int activity, std::initializer_list<UINT> ids, CBaseRecord* record,
                                 int recordAfter) {
  LogHeader();
  int line = 0;
  for (UINT id : ids) {
    AddLogLine(LoadText(id), line == 0 ? activity : LOG_ACTIVITY_TEXT);
    ++line;
    if (record != nullptr && line == recordAfter) AddLogLine(RecordText(*record), LOG_ACTIVITY_TEXT);
  }
}

void CConduitMonitor::LogCopyToHHFailed(CBaseRecord& r) {
  LogMessage(ACT_COPY_TO_HH_FAILED, {IDS_COPY_TO_HH_FAILED, IDS_HH_MAY_BE_FULL}, &r, 1);
}
void CConduitMonitor::LogPurgeHHFailed() {
  LogMessage(ACT_PURGE_HH_FAILED, {IDS_PURGE_HH_FAILED, IDS_CHECK_CONNECTIONS}, nullptr, -1);
}
void CConduitMonitor::LogDeleteHHFailed(CBaseRecord& r) {
  LogMessage(ACT_DELETE_HH_FAILED, {IDS_DELETE_HH_FAILED, IDS_CHECK_CONNECTIONS}, &r, 1);
}
void CConduitMonitor::LogModifyHHFailed(CBaseRecord& r) {
  LogMessage(ACT_MODIFY_HH_FAILED, {IDS_MODIFY_HH_FAILED, IDS_CHECK_CONNECTIONS}, &r, 1);
}
void CConduitMonitor::LogCopyToPCFailed(CBaseRecord& r) {
  LogMessage(ACT_COPY_TO_PC_FAILED, {IDS_COPY_TO_PC_FAILED}, &r, 1);
}
// The two fragments take 55 and 15 characters, so a name of up to 57 fits before the line is cut.
// The name must not be null, since it is appended to a string.
void CConduitMonitor::LogMoveCategoryFailed(const char* name) {
  LogHeader();
  AddLogLine(LoadText(IDS_MOVE_CATEGORY_FAILED) + name + LoadText(IDS_MOVE_CATEGORY_TAIL),
             ACT_MOVE_CATEGORY_FAILED);
  AddLogLine(LoadText(IDS_CHECK_CONNECTIONS), LOG_ACTIVITY_TEXT);
}
void CConduitMonitor::LogReadNextFailed() {
  LogMessage(ACT_READ_NEXT_FAILED, {IDS_READ_NEXT_FAILED, IDS_CHECK_CONNECTIONS}, nullptr, -1);
}
void CConduitMonitor::LogTooManyCategories(const char* name) {
  LogHeader();
  AddLogLine(LoadText(IDS_TOO_MANY_CATEGORIES) + " '" + name + "'", ACT_TOO_MANY_CATEGORIES);
  AddLogLine(LoadText(IDS_CHANGED_TO_UNFILED), LOG_ACTIVITY_TEXT);
}
void CConduitMonitor::LogCategoryDeleted(bool onDesktop, const char* name) {
  LogHeader();
  const std::string platform = onDesktop ? LoadText(IDS_DESKTOP) : std::string(kPalmPilotWord);
  // The fragments 3325 and 3326 carry no spaces or quotes of their own, so they are added here.
  AddLogLine("   - " + platform + " " + LoadText(IDS_CATEGORY) + " '" + name + "' " +
                 LoadText(IDS_HAS_BEEN_DELETED),
             ACT_CATEGORY_DELETED);
}
void CConduitMonitor::LogModifiedOnBoth(CBaseRecord& r) {
  LogMessage(ACT_MODIFIED_BOTH, {IDS_MODIFIED_BOTH, IDS_MODIFIED_BOTH_2, IDS_MODIFIED_BOTH_3}, &r, 1);
}
void CConduitMonitor::LogModifiedOnBothArchive(CBaseRecord& r) {
  LogMessage(ACT_MODIFIED_BOTH_ARCHIVE,
             {IDS_MODIFIED_BOTH_ARCHIVE, IDS_MODIFIED_BOTH_ARCHIVE_2, IDS_MODIFIED_BOTH_ARCHIVE_3}, &r, 1);
}
void CConduitMonitor::LogModifiedAndDeleted(CBaseRecord& r) {
  // The description follows the second line, since both lines together form the statement about
  // the record. The 1970 messages below do the same because their sentence only ends, with a
  // colon, on line two.
  LogMessage(ACT_MODIFIED_DELETED, {IDS_MODIFIED_DELETED, IDS_MODIFIED_DELETED_2}, &r, 2);
}
void CConduitMonitor::LogEventMovedTo1970(CBaseRecord& r) {
  LogMessage(ACT_BEFORE_1970, {IDS_EVENT_BEFORE_1970, IDS_EVENT_BEFORE_1970_2}, &r, 2);
}
void CConduitMonitor::LogToDoMovedTo1970(CBaseRecord& r) {
  LogMessage(ACT_BEFORE_1970, {IDS_TODO_BEFORE_1970, IDS_TODO_BEFORE_1970_2}, &r, 2);
}

// With 118 and 120 this gives "     Desktop = 118, PalmPilot = 120". The casts to long match the
// %ld in the format whatever the width of LONG.
static std::string CountLine(const std::string& desktopWord, LONG desktop, LONG handheld) {
  char line[kLineSize];
  std::snprintf(line, sizeof line, kCountLineFormat, desktopWord.c_str(), long(desktop), kPalmPilotWord,
                long(handheld));
  return line;
}

void CConduitMonitor::LogRecordsNotCopiedToPC(LONG desktop, LONG handheld) {
  LogMessage(ACT_COUNT_MISMATCH, {IDS_NOT_COPIED_TO_PC, IDS_NOT_COPIED_TO_PC_2, IDS_NOT_COPIED_TO_PC_3},
             nullptr, -1);
  // The counts vary, so they cannot come from the table; the line follows LogMessage, which has
  // already seen to the header.
  AddLogLine(CountLine(LoadText(IDS_DESKTOP), desktop, handheld), LOG_ACTIVITY_TEXT);
}
void CConduitMonitor::LogRecordsNotCopiedToHH(LONG desktop, LONG handheld) {
  LogMessage(ACT_COUNT_MISMATCH, {IDS_NOT_COPIED_TO_HH, IDS_NOT_COPIED_TO_HH_2}, nullptr, -1);
  AddLogLine(CountLine(LoadText(IDS_DESKTOP), desktop, handheld), LOG_ACTIVITY_TEXT);
}
void CConduitMonitor::LogNotSorted() {
  LogMessage(ACT_NOT_SORTED, {IDS_NOT_SORTED, IDS_CHECK_CONNECTIONS}, nullptr, -1);
}
// Why a desktop write failed, from the last error the file layer set: "may be
// full" (null here) only for a full disk, "read-only" for a folder or file
// that may not be written, else the plain fact.
static const char* WriteCauseText() {
  // The last error is a single value per thread that later calls may overwrite, so this has to run
  // soon after the failed write. Null tells the caller to load string 3313, which needs the module
  // handle this static function does not have.
  switch (GetLastError()) {
    case ERROR_DISK_FULL:
      return nullptr;
    case ERROR_ACCESS_DENIED:
      return kReadOnlyLine;
    default:
      return kNotWrittenLine;
  }
}
void CConduitMonitor::LogNotArchived() {
  // Taken before any logging, because loading strings and writing log lines may change the last
  // error.
  const char* cause = WriteCauseText();
  LogMessage(ACT_NOT_ARCHIVED, {IDS_NOT_ARCHIVED}, nullptr, -1);
  AddLogLine(cause ? cause : LoadText(IDS_PC_MAY_BE_FULL), LOG_ACTIVITY_TEXT);
}
void CConduitMonitor::LogSaveFailed() {
  // As in LogNotArchived, the cause must be read before the first log line is written.
  const char* cause = WriteCauseText();
  LogMessage(ACT_SAVE_FAILED, {IDS_SAVE_FAILED}, nullptr, -1);
  AddLogLine(cause ? cause : LoadText(IDS_PC_MAY_BE_FULL), LOG_ACTIVITY_TEXT);
}
void CConduitMonitor::LogDesktopFileDamaged(const std::string& path, const std::string& why) {
  LogHeader();
  AddLogLine("   - A Desktop file cannot be read and was left as it was:", LOG_ACTIVITY_TEXT);
  AddLogLine("     " + path, LOG_ACTIVITY_TEXT);
  // why must come without a final full stop, since one is added here. The indent and the closing
  // advice use 43 characters, so a reason longer than 84 pushes the end of the advice off the
  // line.
  AddLogLine("     " + why + ". Mend or remove it and HotSync again.", LOG_ACTIVITY_TEXT);
}
void CConduitMonitor::LogDesktopTableUnreadable(const std::string& path, LONG code) {
  char why[96];
  if (code == TBLERR_BAD_FILE)
    std::snprintf(why, sizeof why, "It is damaged, or not a file of this conduit");
  else if (code == TBLERR_READ)
    std::snprintf(why, sizeof why, "It cannot be read (permissions or a disk error)");
  else
    std::snprintf(why, sizeof why, "Loading it failed with 0x%lx", static_cast<unsigned long>(code));
  // Each reason above is worded without a closing full stop to suit the sentence built there.
  LogDesktopFileDamaged(path, why);
}
void CConduitMonitor::LogClearFlagsFailed() {
  // Shares its activity code with LogPurgeHHFailed, so only the text tells the two messages apart.
  LogMessage(ACT_PURGE_HH_FAILED, {IDS_CLEAR_FLAGS_FAILED, IDS_CHECK_CONNECTIONS}, nullptr, -1);
}

void CConduitMonitor::LogProblem(const std::string& text, CBaseRecord* record) {
  LogHeader();
  AddLogLine(text, LOG_ACTIVITY_TEXT);
  if (record != nullptr) AddLogLine(RecordText(*record), LOG_ACTIVITY_TEXT);
}
void CConduitMonitor::LogWriteProblem(const std::string& text, const std::string& path, CBaseRecord* record) {
  // Read first: LogProblem writes log lines and may run the conduit's LogRecordData, either of
  // which could replace the last error.
  const char* cause = WriteCauseText();
  LogProblem(text, record);
  // Indent and ending take 27 characters, so a path longer than 100 loses part of the ending, and
  // one longer than 122 is itself cut.
  AddLogLine("     " + path + " could not be written.", LOG_ACTIVITY_TEXT);
  AddLogLine(cause ? cause : LoadText(IDS_PC_MAY_BE_FULL), LOG_ACTIVITY_TEXT);
}
