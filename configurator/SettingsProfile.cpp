#include "configurator/SettingsProfile.h"

#include <array>
#include <utility>
#include <vector>

#include "platform/win/Profile.h"

namespace {

// Windows-1252 bytes 0x80-0x9F; the five unassigned ones map to the C1
// control of the same number, as the system's code-page conversion does.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

CSettingsProfile::CSettingsProfile(std::string fileName) : m_FileName(std::move(fileName)) {}

std::string CSettingsProfile::ToAnsi(const QString& text) {
  std::string out;
  out.reserve(static_cast<std::size_t>(text.size()));
  for (const QChar qc : text) {
    const char16_t c = qc.unicode();
    char b = '?';
    if (c == u'\r' || c == u'\n' || c == 0) {
      b = ' ';  // one value is one line of the file; a line break would start a new key
    } else if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      b = static_cast<char>(c);
    } else {
      for (std::size_t i = 0; i < kHigh.size(); ++i) {
        if (kHigh[i] == c) {
          b = static_cast<char>(0x80 + i);
          break;
        }
      }
    }
    out.push_back(b);
  }
  return out;
}

QString CSettingsProfile::FromAnsi(const std::string& bytes) {
  QString out;
  out.reserve(static_cast<qsizetype>(bytes.size()));
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    out.append(QChar(b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : char16_t{b}));
  }
  return out;
}

QString CSettingsProfile::GetString(const char* section, const char* key, const QString& deflt) const {
  const std::string def = ToAnsi(deflt);
  // The call cuts a value that does not fit and then answers size - 1, so
  // grow the buffer until the whole value came back.
  std::vector<char> buf(256);
  for (;;) {
    const DWORD n = GetPrivateProfileString(section, key, def.c_str(), buf.data(),
                                            static_cast<DWORD>(buf.size()), m_FileName.c_str());
    if (n + 1 < buf.size() || buf.size() >= (1u << 24)) {
      return FromAnsi(std::string(buf.data(), n < buf.size() ? n : buf.size() - 1));
    }
    buf.resize(buf.size() * 4);
  }
}

int CSettingsProfile::GetInt(const char* section, const char* key, int deflt) const {
  return static_cast<int>(GetPrivateProfileInt(section, key, deflt, m_FileName.c_str()));
}

bool CSettingsProfile::WriteString(const char* section, const char* key, const QString& value) {
  return WritePrivateProfileString(section, key, ToAnsi(value).c_str(), m_FileName.c_str()) != FALSE;
}

bool CSettingsProfile::WriteInt(const char* section, const char* key, int value) {
  return WriteString(section, key, QString::number(value));
}
