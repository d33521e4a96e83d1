// Any bytes as a server's multistatus answer: parsed or refused with a
// reason, never a crash.
#include "platform/groupwise/Multistatus.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string error;
  auto ms = quillet::gw::ParseMultistatus(std::string(reinterpret_cast<const char*>(data), size), &error);
  if (!ms && error.empty()) __builtin_trap();
  return 0;
}
