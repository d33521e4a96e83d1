// Conduit: what a conduit library exports to the HotSync host, and the
// records the host passes in.
//
// A conduit library exports, with C linkage, OpenConduit, GetConduitName and
// GetConduitVersion (and may export ConfigureConduit). The host loads it with
// dlopen, never links it. The records were laid out for a 32-bit host; a
// pointer field here is 8 bytes inside a region that keeps its original
// place, so every offset the conduits read stays where it was.
#pragma once

#include "platform/win/WinDef.h"

// Called by a conduit with a line of progress text; the host shows it.
using PROGRESSFN = void (*)(const char* text);

#pragma pack(push, 1)

// Sync properties record, 1198 bytes, filled by the host field by field.
struct SyncProperties {
  LONG syncType;              // 0   0 fast, 1 slow, 2 HH overwrites PC, 3 PC overwrites HH, 4..7
  char directory[256];        // 4   desktop directory, with its trailing '/'
  char localName[256];        // 260 local file name (datebook.dat)
  char userName[256];         // 516 the handheld user's name (host's own use)
  char* remoteNames[17];      // 772..907 handheld database names, one per pass
  DWORD creator;              // 908 creator id, first character in the top byte
  BYTE cardNo;                // 912
  BYTE reserved1;             // 913
  DWORD dbType;               // 914 database type, first character in the top byte
  BYTE reserved2[8];          // 918
  LONG firstSync;             // 926 1 user new to this desktop, 2 handheld never synced
  BYTE reserved3[268];        // 930..1197
};
static_assert(sizeof(SyncProperties) == 1198);
static_assert(offsetof(SyncProperties, remoteNames) == 772);
static_assert(offsetof(SyncProperties, creator) == 908);
static_assert(offsetof(SyncProperties, cardNo) == 912);
static_assert(offsetof(SyncProperties, dbType) == 914);
static_assert(offsetof(SyncProperties, firstSync) == 926);

// Preference record of ConfigureConduit. Bytes 0..515 are the host's.
struct ConduitPreferences {
  BYTE hostArea[516];
  LONG preferenceKind;        // 516 0 none, 1 standing, 2 next HotSync only
  LONG syncType;              // 520 0, 1, 2, 3, or 6 do nothing
  BYTE reserved[12];          // 524
};
static_assert(offsetof(ConduitPreferences, preferenceKind) == 516);
static_assert(offsetof(ConduitPreferences, syncType) == 520);

#pragma pack(pop)

// Entry points, as the host finds them with dlsym.
extern "C" {
using OpenConduitFn = LONG (*)(PROGRESSFN progress, SyncProperties& props);
using GetConduitNameFn = LONG (*)(char* name, DWORD size);  // low 16 bits: buffer size
using GetConduitVersionFn = DWORD (*)();
using ConfigureConduitFn = LONG (*)(ConduitPreferences* prefs);
}

// Four-character codes, first character in the top byte ('date', 'DATA').
constexpr DWORD MakeFourCC(const char (&s)[5]) {
  return (DWORD(BYTE(s[0])) << 24) | (DWORD(BYTE(s[1])) << 16) | (DWORD(BYTE(s[2])) << 8) |
         DWORD(BYTE(s[3]));
}
