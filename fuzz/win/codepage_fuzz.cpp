// Conversions are total, and 1252 text survives both round trips.
#include "platform/win/CodePage.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillet::win;
  // The same bytes stand first for UTF-8, then for UTF-16 and last for 1252 text.
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  Utf8ToCp1252(bytes);
  Utf8ToUtf16(bytes);
  // Two bytes make one unit, low byte first, so 0x41 0x00 gives 0x0041; an odd last byte is left
  // out.
  std::u16string units(size / 2, u'\0');
  for (std::size_t i = 0; i + 1 < size; i += 2) units[i / 2] = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  Utf16ToCp1252(units);
  Utf16ToUtf8(units);
  if (Utf8ToCp1252(Cp1252ToUtf8(bytes)) != bytes || Utf16ToCp1252(Cp1252ToUtf16(bytes)) != bytes) {
    __builtin_trap();
  }
  return 0;
}
