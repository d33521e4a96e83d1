// ObjBase: COM activation. A thread joins COM with CoInitialize and leaves
// with CoUninitialize; the calls nest (counted per thread: the first join
// answers S_OK, a further one S_FALSE). CLSIDFromProgID looks a ProgID up in
// the class registration file; CoCreateInstance starts the registered local
// server as a child process and hands back an IDispatch proxy to the object
// it serves.
//
// The class registration file is $QUILLET_COM_REGISTRY, else
// ../etc/quillet/classes.ini beside the directory of the module that calls,
// else /etc/quillet/classes.ini. It is an INI file, one section per ProgID:
//
//   [LantrixCmd.LantrixCmd]
//   CLSID={8C6C2F51-4E1B-4A47-9F0B-2B6A3C0E7D11}
//   LocalServer32=../../bin/gwserver
//
// A relative LocalServer32 is resolved from the file's own folder.
//
// Failures: REGDB_E_CLASSNOTREG for a ProgID or class not in the file (or no
// file), CO_E_SERVER_EXEC_FAILURE when the server cannot be started or does
// not greet in time, CO_E_NOTINITIALIZED without CoInitialize. Calls through
// the proxy answer RPC_E_DISCONNECTED once the server has died and
// RPC_E_TIMEOUT when it does not answer within the reply timeout
// ($QUILLET_COM_TIMEOUT_MS, default 30000); then the child is killed. Every
// child is reaped: when the proxy is released, or when it dies. A proxy is
// used from one thread at a time, as an apartment's objects are.
//
// A server that can serve again (LocalServer.h) is not ended when its proxy
// is released while the process holds its COM use (CoIncrementMTAUsage): it
// is kept, and the next CoCreateInstance of a class served by the same
// program, made while the environment is the same as when the server
// started, gets a new object from it instead of starting another process.
// A few are kept at most (objects whose lives overlap each have their own).
// The CoDecrementMTAUsage that ends the held use ends and reaps every kept
// server (so does the end of the process). A host that holds the use around
// a conduit's run thus has the conduit's objects served by as few processes
// as their lives allow, and no server outlives the run. Without a held use
// every server ends with its proxy, as above.
#pragma once

#include "platform/win/com/Dispatch.h"

#include <string>

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

extern "C" {
QUILLET_EXPORT HRESULT CoInitialize(LPVOID reserved);
QUILLET_EXPORT HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
QUILLET_EXPORT void CoUninitialize();
typedef struct CO_MTA_USAGE_COOKIE__* CO_MTA_USAGE_COOKIE;
QUILLET_EXPORT HRESULT CoIncrementMTAUsage(CO_MTA_USAGE_COOKIE* cookie);
QUILLET_EXPORT HRESULT CoDecrementMTAUsage(CO_MTA_USAGE_COOKIE cookie);
QUILLET_EXPORT HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);
QUILLET_EXPORT HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid,
                                        LPVOID* object);
}

namespace quillet::com {
// The class registration file that a call made from code at callerAddress
// reads (for messages that tell the user where a registration is missing).
QUILLET_EXPORT std::string ClassRegistrationFile(const void* callerAddress);
}  // namespace quillet::com
