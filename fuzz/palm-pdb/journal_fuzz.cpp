// Any bytes given as a database's journal are applied or refused with a
// message; a refused journal leaves the database as it was, and one that was
// applied leaves a database that writes and reads again.
#include "platform/palm/sync/Journal.h"
#include "platform/palm/sync/Pdb.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

quillet::palm::PdbFile Base() {
  quillet::palm::PdbFile db;
  db.name = "ToDoDB";
  db.creator = 0x746F646F;
  db.type = 0x44415441;
  for (std::uint32_t id = 1; id <= 3; ++id) {
    quillet::palm::PdbRecord r;
    r.uniqueId = id;
    r.category = static_cast<BYTE>(id);
    r.attributes = id == 2 ? 0x40 : (id == 3 ? 0x80 : 0);
    r.data.assign(id * 3, static_cast<BYTE>('a' + id));
    db.records.push_back(r);
  }
  db.appInfo.assign(8, 1);
  return db;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillet::palm;
  static const PdbFile base = Base();
  static const std::vector<BYTE> baseBytes = SerializePdb(base);
  PdbFile db = base;
  std::string error;
  if (!ApplyJournal(std::span<const BYTE>(data, size), db, error)) {
    if (error.empty()) __builtin_trap();              // a refusal always says why
    if (SerializePdb(db) != baseBytes) __builtin_trap();  // and changes nothing
    return 0;
  }
  PdbFile again;
  if (!ParsePdb(SerializePdb(db), again, error)) __builtin_trap();  // what was applied writes and reads
  return 0;
}
