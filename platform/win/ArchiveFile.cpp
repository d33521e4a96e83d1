// Sealed archive files: header, checksum, atomic save, guarded load.
#include "platform/win/ArchiveFile.h"

#include "platform/win/FileSystem.h"
#include "platform/win/WinDir.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <new>

namespace quillet::win {
namespace {

constexpr BYTE kMagic[4] = {'Q', 'A', 'R', 'C'};
constexpr WORD kVersion = 1;
constexpr std::size_t kHeaderSize = 16;

std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}

void PutLe(std::vector<BYTE>& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
}

std::uint32_t GetLe(const BYTE* p, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes; i-- > 0;) v = (v << 8) | p[i];
  return v;
}

void PutLeAt(std::vector<BYTE>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<BYTE>(v >> (8 * i));
}

ArchiveResult Error(ArchiveStatus status, std::string message, int err = 0) {
  ArchiveResult r;
  r.status = status;
  r.error = err;
  r.message = std::move(message);
  return r;
}

std::string FilePath(const std::string& path) { return ResolvePathNoCase(MapWindowsPath(path)); }

}  // namespace

std::uint32_t Crc32(std::span<const BYTE> bytes) {
  static const auto table = MakeCrcTable();
  std::uint32_t c = 0xFFFFFFFFu;
  for (const BYTE b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::vector<BYTE> SealArchive(std::span<const BYTE> body) {
  std::vector<BYTE> out;
  out.reserve(kHeaderSize + body.size());
  out.insert(out.end(), std::begin(kMagic), std::end(kMagic));
  PutLe(out, kVersion, 2);
  PutLe(out, 0, 2);
  PutLe(out, static_cast<std::uint32_t>(body.size()), 4);
  PutLe(out, Crc32(body), 4);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

namespace {

// The body of a sealed archive, checked, as a part of `sealed`.
ArchiveResult OpenSealed(std::span<const BYTE> sealed, std::span<const BYTE>& body) {
  if (sealed.size() < kHeaderSize || std::memcmp(sealed.data(), kMagic, sizeof kMagic) != 0) {
    return Error(ArchiveStatus::badFile, "not an archive file");
  }
  const std::uint32_t version = GetLe(sealed.data() + 4, 2);
  if (version != kVersion) {
    return Error(version > kVersion ? ArchiveStatus::badVersion : ArchiveStatus::badFile,
                 "archive format version " + std::to_string(version));
  }
  const std::uint32_t length = GetLe(sealed.data() + 8, 4);
  const std::uint32_t crc = GetLe(sealed.data() + 12, 4);
  const std::span<const BYTE> payload = sealed.subspan(kHeaderSize);
  if (length != payload.size()) {
    return Error(ArchiveStatus::badChecksum, "archive length " + std::to_string(length) + ", file holds " +
                                                 std::to_string(payload.size()));
  }
  if (Crc32(payload) != crc) return Error(ArchiveStatus::badChecksum, "archive checksum mismatch");
  body = payload;
  return {};
}

}  // namespace

ArchiveResult UnsealArchive(std::span<const BYTE> sealed, std::vector<BYTE>& body) {
  body.clear();
  std::span<const BYTE> payload;
  ArchiveResult r = OpenSealed(sealed, payload);
  if (r) body.assign(payload.begin(), payload.end());
  return r;
}

ArchiveResult LoadArchiveBytes(std::span<const BYTE> body, const std::function<void(CArchive&)>& read) {
  try {
    CArchive ar(body, CArchive::Borrow{});  // the bytes outlive the call
    read(ar);
    return {};
  } catch (const CArchiveException& e) {
    ArchiveResult r = Error(ArchiveStatus::damaged, e.what());
    r.cause = e.m_cause;
    return r;
  } catch (const std::bad_alloc&) {
    ArchiveResult r = Error(ArchiveStatus::damaged, "out of memory while loading");
    r.cause = CArchiveException::generic;
    return r;
  } catch (const std::exception& e) {
    ArchiveResult r = Error(ArchiveStatus::damaged, e.what());
    r.cause = CArchiveException::generic;
    return r;
  }
}

ArchiveResult SaveArchiveFile(const std::string& path, const std::function<void(CArchive&)>& write) {
  std::vector<BYTE> sealed;
  try {
    CArchive ar;
    write(ar);
    // The header goes in front of the archive's own buffer: no second copy.
    sealed = ar.TakeBuffer();
    const std::vector<BYTE> header = SealArchive({});
    std::vector<BYTE> head(header.begin(), header.end());
    PutLeAt(head, 8, static_cast<std::uint32_t>(sealed.size()));
    PutLeAt(head, 12, Crc32(sealed));
    sealed.insert(sealed.begin(), head.begin(), head.end());
  } catch (const CArchiveException& e) {
    ArchiveResult r = Error(ArchiveStatus::damaged, e.what());
    r.cause = e.m_cause;
    return r;
  } catch (const std::exception& e) {
    ArchiveResult r = Error(ArchiveStatus::damaged, e.what());
    r.cause = CArchiveException::generic;
    return r;
  }
  const std::string p = FilePath(path);
  if (!EnsureParentDirectory(p)) return Error(ArchiveStatus::ioError, "cannot create the folder of " + p, ENOENT);
  const int err = ReplaceFileAtomically(
      p, std::string_view(reinterpret_cast<const char*>(sealed.data()), sealed.size()));
  if (err != 0) return Error(ArchiveStatus::ioError, "cannot write " + p + ": " + std::strerror(err), err);
  return {};
}

ArchiveResult LoadArchiveFile(const std::string& path, const std::function<void(CArchive&)>& read) {
  const std::string p = FilePath(path);
  std::string bytes;
  const int err = Files().ReadFile(p, bytes);
  if (err == ENOENT) return Error(ArchiveStatus::notFound, p + " does not exist", err);
  if (err != 0) return Error(ArchiveStatus::ioError, "cannot read " + p + ": " + std::strerror(err), err);
  std::span<const BYTE> body;
  const std::span<const BYTE> sealed(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size());
  if (ArchiveResult r = OpenSealed(sealed, body); !r) {
    r.message = p + ": " + r.message;
    return r;
  }
  ArchiveResult r = LoadArchiveBytes(body, read);
  if (!r) r.message = p + ": " + r.message;
  return r;
}

}  // namespace quillet::win
