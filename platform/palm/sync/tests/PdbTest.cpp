/*
 * Checks reading and writing of Palm database files held in memory. A file built byte by byte by
 * ForeignFile is parsed and must serialize back to the same bytes, and a PdbFile filled in by hand
 * goes the other way, from serializer to parser. The same hand-built file is then damaged field by
 * field and cut at each length to see what ParsePdb refuses. The tests share no state, so their
 * order does not matter.
 */
#include "platform/palm/sync/Pdb.h"

#include "platform/palm/sync/BigEndian.h"
#include "platform/palm/sync/SyncManager.h"

#include <gtest/gtest.h>

#include <cstring>

namespace quillet::palm {
namespace {

// A file in the layout other Palm tools write: header, entries, two filler
// bytes, app info, records; built by hand, not by our writer.
std::vector<BYTE> ForeignFile() {
  std::vector<BYTE> f(78, 0);
  std::memcpy(f.data(), "ToDoDB", 6);
  PutBE16(&f[32], 0x0008);          // backup bit
  PutBE16(&f[34], 0);               // version
  PutBE32(&f[36], 0xB5F0A000);      // creation
  PutBE32(&f[40], 0xB5F0B000);      // modification
  PutBE32(&f[48], 7);               // modification number
  PutBE32(&f[60], 0x44415441);      // DATA
  PutBE32(&f[64], 0x746F646F);      // todo
  PutBE32(&f[68], 0x00500003);      // seed
  PutBE16(&f[76], 3);
  // This is where the entries end: 78 header bytes plus three 8-byte entries gives 102. The app
  // info then starts at 104, after the two filler bytes.
  const std::size_t entries = 78 + 3 * 8;
  const std::size_t appInfo = entries + 2;
  const std::vector<BYTE> app(10, 0xAA);
  const std::vector<std::vector<BYTE>> recs = {{1, 2, 3}, {4}, {5, 6}};
  const BYTE attrs[3] = {0x43, 0x89, 0x10};  // dirty cat 3; deleted+archived cat 1; secret
  const DWORD ids[3] = {0x500001, 0x500002, 0x500003};
  PutBE32(&f[52], DWORD(appInfo));
  // An entry stores a start offset but no length, so the offsets must follow the sizes in recs:
  // 104 + 10 = 114, then 117 and 118, in a file of 120 bytes.
  std::size_t off = appInfo + app.size();
  for (int i = 0; i < 3; ++i) {
    AppendBE32(f, DWORD(off));
    f.push_back(attrs[i]);
    AppendBE24(f, ids[i]);
    off += recs[i].size();
  }
  f.push_back(0);
  f.push_back(0);
  f.insert(f.end(), app.begin(), app.end());
  for (const auto& r : recs) f.insert(f.end(), r.begin(), r.end());
  return f;
}

TEST(Pdb, ForeignFileOpensAndRoundTripsByteForByte) {
  auto bytes = ForeignFile();
  PdbFile db;
  std::string error;
  ASSERT_TRUE(ParsePdb(bytes, db, error)) << error;
  EXPECT_EQ(db.name, "ToDoDB");
  EXPECT_EQ(db.creator, 0x746F646Fu);
  EXPECT_EQ(db.appInfo, std::vector<BYTE>(10, 0xAA));
  ASSERT_EQ(db.records.size(), 3u);
  EXPECT_EQ(db.records[0].attributes, RECATTR_DIRTY);
  EXPECT_EQ(db.records[0].category, 3);
  EXPECT_EQ(db.records[0].data, (std::vector<BYTE>{1, 2, 3}));
  EXPECT_EQ(db.records[1].attributes, RECATTR_DELETED | RECATTR_ARCHIVE);
  EXPECT_EQ(db.records[1].category, 1);
  EXPECT_EQ(db.records[2].attributes, RECATTR_SECRET);
  EXPECT_EQ(db.records[2].uniqueId, 0x500003u);
  EXPECT_EQ(db.records[2].data, (std::vector<BYTE>{5, 6}));
  // Our writer produces the same common layout.
  EXPECT_EQ(SerializePdb(db), bytes);
}

TEST(Pdb, WrittenFileRereadsIdentically) {
  PdbFile db;
  db.name = "DatebookDB";
  db.type = 0x44415441;
  db.creator = 0x64617465;
  db.sortInfo = {9, 9};
  // The sizes run from 0 to 19 bytes, so an empty record is covered too, and i % 16 goes through
  // the 16 values a four-bit category can take.
  for (int i = 0; i < 20; ++i)
    db.records.push_back({BYTE(i % 2 ? RECATTR_DIRTY : 0), BYTE(i % 16), DWORD(i + 1),
                          std::vector<BYTE>(std::size_t(i), BYTE(i))});
  db.records.push_back({RECATTR_DELETED, 9, 100, {}});  // deleted, not archived: category keeps 3 bits
  auto first = SerializePdb(db);
  PdbFile again;
  std::string error;
  ASSERT_TRUE(ParsePdb(first, again, error)) << error;
  // Bytes are compared rather than records because the last record does not come back as it went
  // in. In a deleted record bit 0x08 means archived, so category 9 (binary 1001) is stored as 1.
  EXPECT_EQ(SerializePdb(again), first);
  EXPECT_EQ(again.records.back().attributes, RECATTR_DELETED);
  EXPECT_EQ(again.records.back().category, 1);
  EXPECT_TRUE(again.appInfo.empty());
  EXPECT_EQ(again.sortInfo, (std::vector<BYTE>{9, 9}));
}

TEST(Pdb, DamagedFilesAreRefusedWithAReason) {
  const auto good = ForeignFile();
  // Within an entry, the offset takes bytes 0 to 3, the attributes byte 4 and the unique id bytes
  // 5 to 7. So e0 + 8 is the second record's offset, and e0 + 8 + 5 its id.
  const std::size_t e0 = 78;  // first record entry
  struct Case {
    const char* what;
    std::function<void(std::vector<BYTE>&)> damage;
    const char* says;
  } cases[] = {
      {"truncated header", [](auto& f) { f.resize(50); }, "truncated header"},
      {"count too big", [](auto& f) { PutBE16(&f[76], 400); }, "record count 400"},
      {"offset past end", [&](auto& f) { PutBE32(&f[e0 + 16], DWORD(f.size() + 5)); }, "past the end"},
      {"offset backwards", [&](auto& f) { PutBE32(&f[e0 + 8], GetBE32(&f[e0]) - 1); }, "runs backwards"},
      {"offset into header", [&](auto& f) { PutBE32(&f[e0], 20); }, "into the header"},
      {"app info after records", [&](auto& f) { PutBE32(&f[52], DWORD(f.size() - 1)); }, "runs backwards"},
      {"duplicate id", [&](auto& f) { std::memcpy(&f[e0 + 8 + 5], &f[e0 + 5], 3); }, "repeats unique id"},
      {"unterminated name", [](auto& f) { std::memset(f.data(), 'x', 32); }, "not terminated"},
      {"resource database", [](auto& f) { PutBE16(&f[32], 1); }, "resource database"},
      {"chained list", [](auto& f) { PutBE32(&f[72], 5); }, "chained"},
  };
  for (const auto& c : cases) {
    // Each case damages a fresh copy, so one fault cannot hide another. The message is checked as
    // well, since a refusal for a different reason would otherwise pass.
    auto bytes = good;
    c.damage(bytes);
    PdbFile db;
    std::string error;
    EXPECT_FALSE(ParsePdb(bytes, db, error)) << c.what;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
  }
}

TEST(Pdb, EveryTruncationIsRefusedOrReadWithinBounds) {
  // Cutting the file anywhere must never read past its end (the sanitizer
  // build checks the reads); cuts inside the header or entries are refused.
  const auto good = ForeignFile();
  for (std::size_t n = 0; n < good.size(); ++n) {
    std::vector<BYTE> cut(good.begin(), good.begin() + std::ptrdiff_t(n));
    PdbFile db;
    std::string error;
    bool ok = ParsePdb(cut, db, error);
    // From 102 bytes up the result is left open. A file cut to 119 bytes still has its offsets in
    // range and looks like one whose last record is a byte shorter.
    if (n < 78 + 3 * 8) {
      EXPECT_FALSE(ok) << n;
    }
  }
}

TEST(Pdb, PalmEpoch) {
  // Palm time counts seconds from 1904, which is 24107 days before 1970: 24107 * 86400 =
  // 2082844800.
  EXPECT_EQ(PalmTimeFromUnix(0), 2082844800u);
  EXPECT_EQ(UnixTimeFromPalm(2082844800u), 0);
  // This moment lies before 1904 (-3000000000 + 2082844800 is negative), so it is held at 0
  // instead of wrapping round to a large unsigned value.
  EXPECT_EQ(PalmTimeFromUnix(-3000000000LL), 0u);
}

}  // namespace
}  // namespace quillet::palm
