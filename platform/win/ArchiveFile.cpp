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

// Wraps an archive body in a 16-byte header and checks that header again before a reader sees the
// body. Saving runs the caller's writer into one buffer that starts with a provisional header,
// patches length and checksum into it, then replaces the file. Loading goes the other way:
// ReadArchiveFile fetches the file and has OpenSealed check it, then LoadArchiveBytes runs the
// reader on a view of those same bytes, so the string that holds them must stay alive and
// unchanged until the reader is done.
constexpr BYTE kMagic[4] = {'Q', 'A', 'R', 'C'};
constexpr WORD kVersion = 1;
constexpr std::size_t kHeaderSize = 16;

// Eight tables: table k gives the CRC of a byte followed by k zero bytes,
// so eight bytes are folded in at a time ("slicing by 8").
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

// Table 0 is the plain bytewise CRC table. Each later table pushes the entry of the one before
// through one more zero byte, so table 0 must be complete before the second loop starts.
CrcTables MakeCrcTables() {
  CrcTables t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    // One step per bit, lowest bit first, with the reflected CRC-32 polynomial.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][i] = c;
  }
  for (std::uint32_t i = 0; i < 256; ++i) {
    for (std::size_t k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  }
  return t;
}

void PutLe(std::vector<BYTE>& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
}

// Works from the highest byte down: the bytes 34 12 with a count of 2 give 0x1234. The caller must
// have checked that the bytes exist.
std::uint32_t GetLe(const BYTE* p, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes; i-- > 0;) v = (v << 8) | p[i];
  return v;
}

// Overwrites four bytes in place and grows nothing, so at + 4 must lie within the vector.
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

// Save, read, stamp and keep resolve their path here, so the same rules pick the file for each of
// them.
std::string FilePath(const std::string& path) { return ResolvePathNoCase(MapWindowsPath(path)); }

}  // namespace

// Twenty bytes take two rounds of eight and four single steps. Empty input skips both loops and
// gives 0, as the final inversion undoes the starting value.
std::uint32_t Crc32(std::span<const BYTE> bytes) {
  static const CrcTables t = MakeCrcTables();
  std::uint32_t c = 0xFFFFFFFFu;
  const BYTE* p = bytes.data();
  std::size_t n = bytes.size();
  for (; n >= 8; p += 8, n -= 8) {
    // Little-endian by construction, whatever the host.
    const std::uint32_t lo = c ^ (std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                                  std::uint32_t(p[3]) << 24);
    const std::uint32_t hi = std::uint32_t(p[4]) | std::uint32_t(p[5]) << 8 | std::uint32_t(p[6]) << 16 |
                             std::uint32_t(p[7]) << 24;
    // The first byte of the eight still has seven behind it and so uses table 7; the last has none
    // and uses table 0. The running CRC was already mixed into the first four bytes through lo.
    c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
        t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
  }
  for (; n > 0; ++p, --n) c = t[0][(c ^ *p) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// An empty body gives a valid 16-byte archive with length 0 and checksum 0.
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
ArchiveResult OpenSealed(std::span<const BYTE> sealed, std::span<const BYTE>& body, bool checkCrc = true) {
  // The size test comes first because the magic comparison, the field reads and the subspan below
  // all need 16 bytes to be there.
  if (sealed.size() < kHeaderSize || std::memcmp(sealed.data(), kMagic, sizeof kMagic) != 0) {
    return Error(ArchiveStatus::badFile, "not an archive file");
  }
  const std::uint32_t version = GetLe(sealed.data() + 4, 2);
  // Version 2 would be reported as badVersion, while version 0 counts as badFile.
  if (version != kVersion) {
    return Error(version > kVersion ? ArchiveStatus::badVersion : ArchiveStatus::badFile,
                 "archive format version " + std::to_string(version));
  }
  const std::uint32_t length = GetLe(sealed.data() + 8, 4);
  const std::uint32_t crc = GetLe(sealed.data() + 12, 4);
  const std::span<const BYTE> payload = sealed.subspan(kHeaderSize);
  // The length must match exactly: with a length field of 5, a 21-byte file passes, and one of 20
  // or 22 bytes is refused.
  if (length != payload.size()) {
    return Error(ArchiveStatus::badChecksum, "archive length " + std::to_string(length) + ", file holds " +
                                                 std::to_string(payload.size()));
  }
  if (checkCrc && Crc32(payload) != crc)
    return Error(ArchiveStatus::badChecksum, "archive checksum mismatch");
  // Set only after the checks have passed; on a refusal the caller's span keeps its old value.
  body = payload;
  return {};
}

}  // namespace

// The body is emptied first and so stays empty on a refusal. For the same reason sealed must not
// be a view into body.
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
    // A normal return of the reader is all that counts as success here; a reader that wants the
    // body used up to its end must check that itself.
    return {};
  } catch (const CArchiveException& e) {
    ArchiveResult r = Error(ArchiveStatus::damaged, e.what());
    r.cause = e.m_cause;
    return r;
  } catch (const std::bad_alloc&) {
    // bad_alloc is also a std::exception, so its handler must stand before the general one to give
    // this message.
    ArchiveResult r = Error(ArchiveStatus::damaged, "out of memory while loading");
    r.cause = CArchiveException::generic;
    return r;
  } catch (const std::exception& e) {
    ArchiveResult r = Error(ArchiveStatus::damaged, e.what());
    r.cause = CArchiveException::generic;
    return r;
  }
}

ArchiveResult SaveArchiveFile(const std::string& path, const std::function<void(CArchive&)>& write,
                              const std::function<void(std::span<const BYTE>, std::uint32_t)>& seal) {
  std::vector<BYTE> sealed;
  try {
    // The header's room comes first in the archive's own buffer, filled in
    // once the body is written: no second copy of the bytes.
    CArchive ar;
    // Sealing an empty body yields a header whose magic, version and reserved field are already
    // final; only the length at offset 8 and the checksum at offset 12 are patched later.
    const std::vector<BYTE> header = SealArchive({});
    ar.Write(header.data(), header.size());
    write(ar);
    sealed = ar.TakeBuffer();
    const std::span<const BYTE> body(sealed.data() + kHeaderSize, sealed.size() - kHeaderSize);
    const std::uint32_t crc = Crc32(body);
    PutLeAt(sealed, 8, static_cast<std::uint32_t>(body.size()));
    PutLeAt(sealed, 12, crc);
    // Still inside the try block and before any file access, so a throw from the callback leaves
    // the old file alone. The span points into the local buffer and must not be kept after the
    // call.
    if (seal) seal(body, crc);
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

ArchiveResult ReadArchiveFile(const std::string& path, std::string& bytes, std::span<const BYTE>& body,
                              std::uint32_t& crc, bool checkCrc) {
  const std::string p = FilePath(path);
  // Cleared before the read, because OpenSealed leaves the span alone when it refuses a file.
  body = {};
  const int err = Files().ReadFile(p, bytes);
  if (err == ENOENT) return Error(ArchiveStatus::notFound, p + " does not exist", err);
  if (err != 0) return Error(ArchiveStatus::ioError, "cannot read " + p + ": " + std::strerror(err), err);
  const std::span<const BYTE> sealed(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size());
  if (ArchiveResult r = OpenSealed(sealed, body, checkCrc); !r) {
    r.message = p + ": " + r.message;
    return r;
  }
  // Readable only now that OpenSealed has proved the header is there; on a failure the caller's
  // crc is not written.
  crc = GetLe(sealed.data() + 12, 4);
  return {};
}

ArchiveResult LoadArchiveFile(const std::string& path, const std::function<void(CArchive&)>& read) {
  std::string bytes;
  std::span<const BYTE> body;
  std::uint32_t crc = 0;
  if (ArchiveResult r = ReadArchiveFile(path, bytes, body, crc); !r) return r;
  ArchiveResult r = LoadArchiveBytes(body, read);
  // Errors from ReadArchiveFile name the path already, so only those of the reader get it added
  // here.
  if (!r) r.message = FilePath(path) + ": " + r.message;
  return r;
}

bool StampArchiveFile(const std::string& path, FileStamp& stamp) {
  return Files().Stat(FilePath(path), stamp) == 0;
}

// A failed Stat is treated like a changed stamp: both give notFound, which sends the caller to a
// full save.
ArchiveResult KeepArchiveFile(const std::string& path, const FileStamp& stamp) {
  const std::string p = FilePath(path);
  FileStamp now;
  if (Files().Stat(p, now) != 0 || !(now == stamp)) return Error(ArchiveStatus::notFound, p + " changed");
  if (const int err = ReplaceFileUnchanged(p); err != 0)
    return Error(ArchiveStatus::ioError, "cannot write " + p + ": " + std::strerror(err), err);
  return {};
}

}  // namespace quillet::win
