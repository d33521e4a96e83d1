// Any bytes given to the handheld database reader are read or refused with
// a message; a file that was read writes back into a form that reads again
// to the same database and the same bytes.
#include "platform/palm/sync/Pdb.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

bool SameDatabase(const quillet::palm::PdbFile& a, const quillet::palm::PdbFile& b) {
  if (a.name != b.name || a.attributes != b.attributes || a.version != b.version ||
      a.creationDate != b.creationDate || a.modificationDate != b.modificationDate ||
      a.backupDate != b.backupDate || a.modificationNumber != b.modificationNumber || a.type != b.type ||
      a.creator != b.creator || a.uniqueIdSeed != b.uniqueIdSeed || a.appInfo != b.appInfo ||
      a.sortInfo != b.sortInfo || a.records.size() != b.records.size())
    return false;
  for (std::size_t i = 0; i < a.records.size(); ++i) {
    const auto& x = a.records[i];
    const auto& y = b.records[i];
    if (x.attributes != y.attributes || x.category != y.category || x.uniqueId != y.uniqueId || x.data != y.data)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillet::palm;
  PdbFile db;
  std::string error;
  if (!ParsePdb(std::span<const BYTE>(data, size), db, error)) {
    if (error.empty()) __builtin_trap();  // a refusal always says why
    return 0;
  }
  const std::vector<BYTE> written = SerializePdb(db);
  PdbFile again;
  if (!ParsePdb(written, again, error)) __builtin_trap();  // what we write, we read
  if (!SameDatabase(db, again)) __builtin_trap();
  if (SerializePdb(again) != written) __builtin_trap();
  return 0;
}
