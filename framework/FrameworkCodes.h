// FrameworkCodes: the result codes of the conduit framework.
//
// Every framework operation returns a 32-bit code, 0 for success. The codes
// below are the framework's own; codes of the Sync Manager (0x4003, 0x4013,
// 0x4014, communication errors) and of the table library (0x6001, 0x6002,
// 0x6006) pass through unchanged. -1 is the answer of a default operation a
// conduit did not supply, and of a refused operation.
#pragma once

#include "platform/win/WinDef.h"

constexpr LONG FRAMEWORK_NOT_SUPPLIED = -1;

constexpr LONG FWERR_REMOTE_TABLE = 4100;        // 0x1004 handheld table missing, not created or extended
constexpr LONG FWERR_LOCAL_TABLE = 4101;         // 0x1005 desktop table not created, or its file not loaded
constexpr LONG FWERR_ADD_LOCAL_RECORD = 4103;    // 0x1007 a record could not be added to a desktop table
constexpr LONG FWERR_ADD_REMOTE_BUFFER = 4104;   // 0x1008 AddRemoteRecord: no record buffer
constexpr LONG FWERR_CHANGE_REMOTE_BUFFER = 4105;// 0x1009 ChangeRemoteRecord: no record buffer
constexpr LONG FWERR_NO_MEMORY = 4106;           // 0x100A a record or text buffer could not be allocated
constexpr LONG FWERR_SORT_STATUS = 4107;         // 0x100B desktop table could not be sorted by status
constexpr LONG FWERR_REMOTE_CATEGORIES = 4108;   // 0x100C no buffer or manager for the handheld categories
constexpr LONG FWERR_PACK = 4111;                // 0x100F a desktop record could not be packed
constexpr LONG FWERR_UNPACK = 4112;              // 0x1010 a handheld record could not be unpacked
constexpr LONG FWERR_PURGE_REMOTE = 4113;        // 0x1011 the handheld's records could not be deleted or purged
constexpr LONG FWERR_SYNC_TYPE = 4114;           // 0x1012 unsupported sync type
constexpr LONG FWWARN_DATE_BEFORE_1970 = 4176;   // 0x1050 converter moved a date before 1970 to 1970

// Sync Manager answers the driver treats specially.
// (0x4003, no such database or record, is SYNCERR_NOT_FOUND of SyncManager.h.)
constexpr LONG FW_SYNC_RECOVERABLE_A = 0x4013;   // a record-level failure the HotSync survives
constexpr LONG FW_SYNC_RECOVERABLE_B = 0x4014;
constexpr LONG FW_TABLE_NO_SUCH_FILE = 0x6006;   // table library: load of a file that is not there

// A result other than -1 with bit 0x2000 set: the handheld is gone.
constexpr bool IsCommsError(LONG code) { return code != -1 && (code & 0x2000) != 0; }
// 0x4013 and 0x4014 end a pass but still let the desktop file be saved.
constexpr bool IsRecoverableError(LONG code) {
  return code == FW_SYNC_RECOVERABLE_A || code == FW_SYNC_RECOVERABLE_B;
}

// Sync types of the properties record.
constexpr LONG SYNC_TYPE_FAST = 0;
constexpr LONG SYNC_TYPE_SLOW = 1;
constexpr LONG SYNC_TYPE_HH_TO_PC = 2;
constexpr LONG SYNC_TYPE_PC_TO_HH = 3;
