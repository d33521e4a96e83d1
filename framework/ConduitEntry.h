// ConduitEntry: the exports of a conduit library.
//
// A conduit library defines its entry points with one line in one of its
// source files:
//
//   QUILLET_CONDUIT_ENTRY(CGwiseConduitMonitor, IDS_DATEBOOK_NAME)
//
// which gives it, with C linkage, OpenConduit, GetConduitName and
// GetConduitVersion (ConduitEntry_* below do the work), records the
// library's own module handle, and registers the conduit string table for
// that module when the library is loaded (undone when it is unloaded).
//
// OpenConduit: a null progress function or a monitor that cannot be made is
// -1; otherwise the monitor is created with the progress function, the
// properties and the module handle, dispatched once and destroyed, and the
// dispatch's result returned. No exception leaves the library.
#pragma once

#include <memory>
#include <new>

#include "framework/ConduitMonitor.h"
#include "framework/LogMessages.h"
#include "platform/palm/Conduit.h"
#include "platform/win/WinDef.h"

constexpr DWORD CONDUIT_VERSION = 0x0101;

// Copies string `id` of `module` into `name` (low 16 bits of `size` are its
// size, terminator included); 0, or -1 when nothing could be copied.
LONG ConduitEntry_GetName(HMODULE module, UINT id, char* name, DWORD size);
// The module handle of the library that holds `address`.
HMODULE ConduitEntry_ModuleOf(const void* address);

template <class Monitor>
LONG ConduitEntry_Open(PROGRESSFN progress, SyncProperties& props, HMODULE module) {
  if (progress == nullptr) return -1;
  try {
    std::unique_ptr<CConduitMonitor> monitor(new (std::nothrow) Monitor(progress, props, module));
    if (!monitor) return -1;
    return monitor->Dispatch();
  } catch (...) {
    return -1;
  }
}

#define QUILLET_CONDUIT_ENTRY(MonitorClass, NameId)                                         \
  namespace {                                                                               \
  HMODULE QuilletConduitModule() {                                                          \
    static const HMODULE module =                                                           \
        ConduitEntry_ModuleOf(reinterpret_cast<const void*>(&QuilletConduitModule));        \
    return module;                                                                          \
  }                                                                                         \
  __attribute__((constructor)) void QuilletConduitLoad() {                                  \
    RegisterConduitStrings(QuilletConduitModule());                                         \
  }                                                                                         \
  __attribute__((destructor)) void QuilletConduitUnload() {                                 \
    UnregisterConduitStrings(QuilletConduitModule());                                       \
  }                                                                                         \
  }                                                                                         \
  extern "C" QUILLET_EXPORT LONG OpenConduit(PROGRESSFN progress, SyncProperties& props) {  \
    return ConduitEntry_Open<MonitorClass>(progress, props, QuilletConduitModule());        \
  }                                                                                         \
  extern "C" QUILLET_EXPORT LONG GetConduitName(char* name, DWORD size) {                   \
    return ConduitEntry_GetName(QuilletConduitModule(), NameId, name, size);                \
  }                                                                                         \
  extern "C" QUILLET_EXPORT DWORD GetConduitVersion() { return CONDUIT_VERSION; }
