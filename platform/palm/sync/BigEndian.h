// BigEndian: reading and writing the handheld's byte order in byte buffers.
// Callers check bounds first; these helpers only move bytes.
#pragma once

#include "platform/win/WinDef.h"

#include <vector>

namespace quillet::palm {

inline WORD GetBE16(const BYTE* p) { return WORD((p[0] << 8) | p[1]); }
inline DWORD GetBE24(const BYTE* p) { return (DWORD(p[0]) << 16) | (DWORD(p[1]) << 8) | p[2]; }
inline DWORD GetBE32(const BYTE* p) {
  return (DWORD(p[0]) << 24) | (DWORD(p[1]) << 16) | (DWORD(p[2]) << 8) | p[3];
}
inline void PutBE16(BYTE* p, WORD v) {
  p[0] = BYTE(v >> 8);
  p[1] = BYTE(v);
}
inline void PutBE32(BYTE* p, DWORD v) {
  p[0] = BYTE(v >> 24);
  p[1] = BYTE(v >> 16);
  p[2] = BYTE(v >> 8);
  p[3] = BYTE(v);
}
inline void AppendBE16(std::vector<BYTE>& out, WORD v) {
  out.push_back(BYTE(v >> 8));
  out.push_back(BYTE(v));
}
inline void AppendBE24(std::vector<BYTE>& out, DWORD v) {
  out.push_back(BYTE(v >> 16));
  out.push_back(BYTE(v >> 8));
  out.push_back(BYTE(v));
}
inline void AppendBE32(std::vector<BYTE>& out, DWORD v) {
  out.push_back(BYTE(v >> 24));
  out.push_back(BYTE(v >> 16));
  out.push_back(BYTE(v >> 8));
  out.push_back(BYTE(v));
}

}  // namespace quillet::palm
