/*
 * Tests the object archive at three levels: the bytes of single values, graphs of objects with
 * shared and null references, and whole files with their checksum. Small serialisable classes
 * supply the graphs; StoreSampleGraph gives a good stream, while Append and AppendClass build
 * damaged ones by hand. Loads go through LoadArchiveBytes or LoadArchiveFile, which report a
 * failure as a result with a cause instead of letting the exception out. The hand-built streams
 * depend on the field order in the Serialize methods, so a change there must be carried over to
 * them.
 */
#include "platform/win/Archive.h"
#include "platform/win/ArchiveFile.h"
#include "platform/win/FileSystem.h"
#include "tests/support/TestEnv.h"

#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

// A node of a small graph: a value, a name, and a reference to another node
// it does not own.
class CNode : public CObject {
  DECLARE_SERIAL(CNode)
 public:
  LONG value = 0;
  CString name;
  CNode* peer = nullptr;
  void Serialize(CArchive& ar) override {
    if (ar.IsStoring()) {
      // peer goes out as an object reference, so a node already stored is written as its number
      // and not a second time.
      ar << value << name << static_cast<const CObject*>(peer);
    } else {
      // Must read in the order of the store branch, since the stream carries no field names.
      // Reading into a CNode* also makes the archive refuse a peer of another class.
      ar >> value >> name >> peer;
    }
  }
};
// The 1 is the schema number kept in the class record; a stream with another number for this class
// is refused with badSchema.
IMPLEMENT_SERIAL(CNode, CObject, 1)

class CSpecialNode : public CNode {
  DECLARE_SERIAL(CSpecialNode)
 public:
  double weight = 0;
  void Serialize(CArchive& ar) override {
    // Base fields come first in both directions, so the derived part starts where CNode stopped.
    CNode::Serialize(ar);
    if (ar.IsStoring()) {
      ar << weight;
    } else {
      ar >> weight;
    }
  }
};
IMPLEMENT_SERIAL(CSpecialNode, CNode, 1)

// Owns its nodes; the archive writes them as a count and object references.
class CGraph : public CObject {
  DECLARE_SERIAL(CGraph)
 public:
  std::vector<CNode*> nodes;  // may hold nulls
  CDWordArray stamps;
  ~CGraph() override {
    // A node may be listed more than once, as in StoreSampleGraph, so those already deleted are
    // remembered and skipped.
    std::vector<CNode*> seen;
    for (CNode* n : nodes) {
      if (n && std::find(seen.begin(), seen.end(), n) == seen.end()) {
        seen.push_back(n);
        delete n;
      }
    }
  }
  void Serialize(CArchive& ar) override {
    stamps.Serialize(ar);
    if (ar.IsStoring()) {
      ar << static_cast<DWORD>(nodes.size());
      for (CNode* n : nodes) ar << static_cast<const CObject*>(n);
    } else {
      DWORD count = 0;
      ar >> count;
      // count comes from the stream and is not used to reserve memory. If it is too large, the
      // loop stops when a read runs past the end and throws.
      for (DWORD i = 0; i < count; ++i) {
        CNode* n = nullptr;
        ar >> n;
        nodes.push_back(n);
      }
    }
  }
};
IMPLEMENT_SERIAL(CGraph, CObject, 1)

// Owns the next link: a chain as deep as the stream makes it.
class CChain : public CObject {
  // Loading recurses: reading next calls Serialize on the nested link, so the stream decides how
  // deep the call stack grows.
  DECLARE_SERIAL(CChain)
 public:
  std::unique_ptr<CChain> next;
  void Serialize(CArchive& ar) override {
    if (ar.IsStoring()) {
      ar << static_cast<const CObject*>(next.get());
    } else {
      CChain* n = nullptr;
      ar >> n;
      // The link takes ownership here, so deleting the first one frees the whole chain. A null
      // reference ends it.
      next.reset(n);
    }
  }
};
IMPLEMENT_SERIAL(CChain, CObject, 1)

class COther : public CObject {
  // Has no fields and no relation to CNode, which makes it the wrong class wherever a CNode is
  // expected.
  DECLARE_SERIAL(COther)
};
IMPLEMENT_SERIAL(COther, CObject, 1)

std::vector<BYTE> Bytes(std::initializer_list<int> list) {
  std::vector<BYTE> v;
  for (int b : list) v.push_back(static_cast<BYTE>(b));
  return v;
}

// Appends the low n bytes of x, lowest first: 0x80000001 with n = 4 gives 01 00 00 80.
void Append(std::vector<BYTE>& v, std::uint32_t x, int n) {
  for (int i = 0; i < n; ++i) v.push_back(static_cast<BYTE>(x >> (8 * i)));
}

// Builds the record for a class met for the first time: the marker 0xFFFFFFFF, a two-byte schema,
// a two-byte name length and the name without a terminator. The object's own fields must follow.
// Later objects of the class use its number with the top bit set instead.
void AppendClass(std::vector<BYTE>& v, const std::string& name, WORD schema) {
  Append(v, 0xFFFFFFFFu, 4);
  Append(v, schema, 2);
  Append(v, static_cast<std::uint32_t>(name.size()), 2);
  v.insert(v.end(), name.begin(), name.end());
}

// Stores a graph of two nodes of one class (the second pointing back at the
// first) and a null.
std::vector<BYTE> StoreSampleGraph() {
  CGraph g;
  auto* a = new CNode;
  a->value = 7;
  a->name = "first";
  auto* b = new CNode;
  b->value = -2;
  b->name = "second";
  b->peer = a;
  // The second a and the peer of b become references to an object already stored. g owns both
  // nodes and deletes them on return, when the bytes have already been taken.
  g.nodes = {a, b, nullptr, a};
  g.stamps.Add(0xDEADBEEF);
  g.stamps.Add(1);
  CArchive ar;
  ar << static_cast<const CObject*>(&g);
  return ar.Buffer();
}

// A null expected accepts any class. When the load throws, obj has not been assigned, so the
// delete acts on null; on success it frees what was read.
CArchiveException::Cause LoadCause(const std::vector<BYTE>& body, const CRuntimeClass* expected) {
  CObject* obj = nullptr;
  const auto r = quillet::win::LoadArchiveBytes(body, [&](CArchive& ar) { obj = ar.ReadObject(expected); });
  delete obj;
  return r ? CArchiveException::none : r.cause;
}

TEST(Archive, IntegersAndStringsAreLittleEndianWithCounts) {
  CArchive ar;
  ar << BYTE{0x01} << WORD{0x0203} << LONG{-2} << DWORD{0x04050607} << std::int64_t{0x0102030405060708}
     << true << CString("hi") << 1.5;
  // WORD 0x0203 becomes 03 02 and -2 becomes FE FF FF FF. The string has a four-byte count of 2
  // before its letters, and 1.5 is the eight bytes of 0x3FF8000000000000, lowest first.
  const std::vector<BYTE> expected = Bytes({0x01, 0x03, 0x02, 0xFE, 0xFF, 0xFF, 0xFF, 0x07, 0x06, 0x05,
                                            0x04, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x01,
                                            0x02, 0x00, 0x00, 0x00, 'h',  'i',  0x00, 0x00, 0x00, 0x00,
                                            0x00, 0x00, 0xF8, 0x3F});
  EXPECT_EQ(ar.Buffer(), expected);

  CArchive in(ar.Buffer());
  BYTE b;
  WORD w;
  LONG l;
  DWORD d;
  std::int64_t q;
  bool f;
  CString s;
  double x;
  in >> b >> w >> l >> d >> q >> f >> s >> x;
  EXPECT_EQ(b, 1);
  EXPECT_EQ(w, 0x0203);
  EXPECT_EQ(l, -2);
  EXPECT_EQ(d, 0x04050607u);
  EXPECT_EQ(q, 0x0102030405060708);
  EXPECT_TRUE(f);
  EXPECT_EQ(s, "hi");
  EXPECT_EQ(x, 1.5);
  // Nothing left over means the reads took exactly the widths that were written.
  EXPECT_EQ(in.Remaining(), 0u);
}

TEST(Archive, GraphRoundTripsWithOneClassRecordAndBackReferences) {
  const std::vector<BYTE> body = StoreSampleGraph();
  const std::string text(body.begin(), body.end());
  // "CNode" is written once; the second node refers to its class by number.
  EXPECT_EQ(text.find("CNode"), text.rfind("CNode"));

  CGraph* g = nullptr;
  const auto r = quillet::win::LoadArchiveBytes(body, [&](CArchive& ar) { ar >> g; });
  ASSERT_TRUE(r) << r.message;
  // Frees the graph, which frees its nodes, even when a check below ends the test early.
  std::unique_ptr<CGraph> owner(g);
  ASSERT_EQ(g->nodes.size(), 4u);
  CNode* a = g->nodes[0];
  CNode* b = g->nodes[1];
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->value, 7);
  EXPECT_EQ(a->name, "first");
  EXPECT_EQ(b->value, -2);
  EXPECT_EQ(b->peer, a) << "back reference must give the same object";
  EXPECT_EQ(g->nodes[2], nullptr);
  // The same pointer as nodes[0], not an equal copy; the graph's destructor relies on that to
  // delete it once.
  EXPECT_EQ(g->nodes[3], a);
  EXPECT_EQ(g->stamps.Values(), (std::vector<DWORD>{0xDEADBEEF, 1}));
}

TEST(Archive, DerivedObjectsLoadWhereTheBaseIsExpected) {
  CSpecialNode s;
  s.value = 3;
  s.weight = 2.25;
  CArchive ar;
  ar << static_cast<const CObject*>(&s);
  CNode* n = nullptr;
  ASSERT_TRUE(quillet::win::LoadArchiveBytes(ar.Buffer(), [&](CArchive& in) { in >> n; }));
  std::unique_ptr<CNode> owner(n);
  // Asserted before the static_cast below, which checks nothing itself.
  ASSERT_TRUE(n->IsKindOf(RUNTIME_CLASS(CSpecialNode)));
  EXPECT_EQ(static_cast<CSpecialNode*>(n)->weight, 2.25);
  EXPECT_EQ(n->value, 3);
}

TEST(Archive, EveryTruncationIsRefused) {
  const std::vector<BYTE> body = StoreSampleGraph();
  // Covers the empty stream and stops one byte short of the whole. Whatever field the cut falls
  // in, the cause must be endOfFile and not a guess at bad data.
  for (std::size_t len = 0; len < body.size(); ++len) {
    const std::vector<BYTE> cut(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(len));
    EXPECT_EQ(LoadCause(cut, RUNTIME_CLASS(CGraph)), CArchiveException::endOfFile) << "cut at " << len;
  }
}

TEST(Archive, DamagedStreamsAreRefusedWithTheirCause) {
  std::vector<BYTE> unknown;
  AppendClass(unknown, "CNoSuchClass", 1);

  std::vector<BYTE> schema;
  // CNode is registered with schema 1. The three zeros give a complete body (value, empty name,
  // null peer), so the schema is the one thing wrong.
  AppendClass(schema, "CNode", 2);
  Append(schema, 0, 4);
  Append(schema, 0, 4);
  Append(schema, 0, 4);

  std::vector<BYTE> other;
  AppendClass(other, "COther", 1);

  // Without the top bit the number refers to an object, with it to a class. Neither object 5 nor
  // class 3 exists in a stream that has just begun.
  std::vector<BYTE> objectRef = Bytes({5, 0, 0, 0});
  std::vector<BYTE> classRef = Bytes({3, 0, 0, 0x80});
  std::vector<BYTE> hugeString;
  AppendClass(hugeString, "CNode", 1);
  Append(hugeString, 0, 4);
  // The length must be compared with what remains before memory is taken for it.
  Append(hugeString, 0xFFFFFFF0u, 4);  // name length far beyond the stream

  // A node whose peer reference points at the graph being read: the wrong kind.
  std::vector<BYTE> wrongRef;
  // The graph is numbered before its content is read, so a node inside it can already refer to it
  // as object 1. That number exists, which makes the cause wrongClass and not badIndex.
  AppendClass(wrongRef, "CGraph", 1);
  Append(wrongRef, 0, 4);  // stamps
  Append(wrongRef, 1, 4);  // one node
  AppendClass(wrongRef, "CNode", 1);
  Append(wrongRef, 0, 4);
  Append(wrongRef, 0, 4);
  Append(wrongRef, 1, 4);  // peer = object 1, the CGraph

  const struct {
    const char* what;
    std::vector<BYTE> bytes;
    const CRuntimeClass* expected;
    CArchiveException::Cause cause;
  } cases[] = {
      {"unknown class", unknown, nullptr, CArchiveException::badClass},
      {"wrong schema", schema, RUNTIME_CLASS(CNode), CArchiveException::badSchema},
      {"not derived from the expected base", other, RUNTIME_CLASS(CNode), CArchiveException::wrongClass},
      {"back reference to a different class", wrongRef, RUNTIME_CLASS(CGraph), CArchiveException::wrongClass},
      {"object reference out of range", objectRef, nullptr, CArchiveException::badIndex},
      {"class reference out of range", classRef, nullptr, CArchiveException::badIndex},
      {"string longer than the stream", hugeString, RUNTIME_CLASS(CNode), CArchiveException::endOfFile},
  };
  for (const auto& c : cases) EXPECT_EQ(LoadCause(c.bytes, c.expected), c.cause) << c.what;
}

TEST(Archive, DeepNestingIsRefusedNotOverflowed) {
  std::vector<BYTE> deep;
  AppendClass(deep, "CChain", 1);
  // Each reference starts another object of class 1, the CChain, inside the one before. The stream
  // is well formed to its final null, so depth alone is the reason to refuse it.
  for (int i = 0; i < 5000; ++i) Append(deep, 0x80000001u, 4);
  Append(deep, 0, 4);
  EXPECT_EQ(LoadCause(deep, RUNTIME_CLASS(CChain)), CArchiveException::tooDeep);

  // A reasonable depth is fine.
  std::vector<BYTE> ok;
  AppendClass(ok, "CChain", 1);
  // With the object from the class record this makes 51 links, showing that the limit does not hit
  // moderate nesting.
  for (int i = 0; i < 50; ++i) Append(ok, 0x80000001u, 4);
  Append(ok, 0, 4);
  EXPECT_EQ(LoadCause(ok, RUNTIME_CLASS(CChain)), CArchiveException::none);
}

TEST(Archive, FailedArchiveKeepsFailingAndWrongDirectionIsAnError) {
  CArchive in(std::vector<BYTE>{1});
  DWORD d = 0;
  // Four bytes are asked for and one is there.
  EXPECT_THROW(in >> d, CArchiveException);
  BYTE b = 0;
  // One byte would have been enough for this read, so the throw comes from the earlier failure.
  EXPECT_THROW(in >> b, CArchiveException) << "a failed archive must not go on reading";
  EXPECT_THROW(in << b, CArchiveException);
  CArchive out;
  // A fresh archive that has not failed: here the direction alone is wrong.
  EXPECT_THROW(out >> b, CArchiveException);
}

TEST(Archive, DWordArrayEditsClampAndBadIndexesAreHarmless) {
  CDWordArray a;
  a.Add(1);
  a.Add(3);
  a.InsertAt(1, 2);
  // 99 lies past the end and is taken as the end; -5 below is taken as the front. From 1, 2, 3 the
  // array becomes 0, 1, 2, 3, 4.
  a.InsertAt(99, 4);
  a.InsertAt(-5, 0);
  EXPECT_EQ(a.Values(), (std::vector<DWORD>{0, 1, 2, 3, 4}));
  // The count is cut to the two elements from index 3 on, leaving 0, 1, 2. The negative index
  // below removes nothing.
  a.RemoveAt(3, 99);
  a.RemoveAt(-1);
  EXPECT_EQ(a.Values(), (std::vector<DWORD>{0, 1, 2}));
  EXPECT_EQ(a.GetAt(7), 0u);
  a.SetAt(-1, 9);
  // Writing through a bad index neither grows the array nor changes an element.
  a[5] = 9;
  EXPECT_EQ(a.Values(), (std::vector<DWORD>{0, 1, 2}));
  CArchive out;
  a.Serialize(out);
  CDWordArray back;
  CArchive in(out.Buffer());
  back.Serialize(in);
  EXPECT_EQ(back, a);
}

class ArchiveFileTest : public quillet::testing::TempDirTest {
 protected:
  std::string Path() const { return (Root() / "data" / "datebook.GWF").string(); }
  quillet::win::ArchiveResult SaveGraph() {
    return quillet::win::SaveArchiveFile(Path(), [](CArchive& ar) {
      // The body was stored by an archive of its own, so its bytes are passed on with Write as
      // they are; LoadGraph can then read them as one object.
      const std::vector<BYTE> body = StoreSampleGraph();
      ar.Write(body.data(), body.size());
    });
  }
  quillet::win::ArchiveResult LoadGraph() {
    // Stays null when the load fails, so the delete below is harmless and the caller looks just at
    // the result.
    CGraph* g = nullptr;
    auto r = quillet::win::LoadArchiveFile(Path(), [&](CArchive& ar) { ar >> g; });
    delete g;
    return r;
  }
};

// The standard check value, and a bit-at-a-time reference over every
// length and alignment the eight-byte steps can meet.
TEST(Crc32, IsTheIeeeChecksumAtEveryLength) {
  const std::string nine = "123456789";
  // 0xCBF43926 is the published CRC-32 result for these nine digits, so the reference below is not
  // the sole witness.
  EXPECT_EQ(quillet::win::Crc32({reinterpret_cast<const BYTE*>(nine.data()), nine.size()}), 0xCBF43926u);
  auto reference = [](std::span<const BYTE> bytes) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (BYTE b : bytes) {
      c ^= b;
      // The reflected form: bits leave at the low end, and the polynomial 0xEDB88320 is applied
      // when the bit shifted out is 1.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
  };
  std::vector<BYTE> bytes(80);
  // 37 is odd, so the 80 values all differ modulo 256, and a byte skipped or taken out of order
  // shows in the checksum.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>(i * 37 + 11);
  // Eight starting offsets, with each length from 0 to the end of the buffer, reach the odd bytes
  // before and after the eight-byte steps.
  for (std::size_t from = 0; from < 8; ++from) {
    for (std::size_t n = 0; from + n <= bytes.size(); ++n) {
      const std::span<const BYTE> part(bytes.data() + from, n);
      ASSERT_EQ(quillet::win::Crc32(part), reference(part)) << from << "+" << n;
    }
  }
}

TEST_F(ArchiveFileTest, RoundTripsAndTellsDamagedAndForeignFilesApart) {
  using quillet::win::ArchiveStatus;
  EXPECT_EQ(LoadGraph().status, ArchiveStatus::notFound);
  ASSERT_TRUE(SaveGraph());
  EXPECT_EQ(LoadGraph().status, ArchiveStatus::ok);
  const std::string good = ReadFile(Path());
  EXPECT_EQ(good.substr(0, 4), "QARC");

  // Replaces the file with the given bytes and loads it again, returning the status alone.
  const auto with = [&](std::string bytes) {
    WriteFile(Path(), bytes);
    return LoadGraph().status;
  };
  // One flipped bit in each place, the last byte of the file included, must be noticed by the
  // checksum.
  for (std::size_t i : {std::size_t{12}, std::size_t{16}, good.size() / 2, good.size() - 1}) {
    std::string flipped = good;
    flipped[i] = static_cast<char>(flipped[i] ^ 0x10);
    EXPECT_EQ(with(flipped), ArchiveStatus::badChecksum) << "byte " << i;
  }
  EXPECT_EQ(with(good.substr(0, good.size() - 3)), ArchiveStatus::badChecksum);
  EXPECT_EQ(with(good + "x"), ArchiveStatus::badChecksum);
  // Another format and an empty file lack the leading QARC, so they count as foreign and not as
  // damaged.
  EXPECT_EQ(with("[GROUPWISE]\nConflict=1001\n"), ArchiveStatus::badFile);
  EXPECT_EQ(with(""), ArchiveStatus::badFile);
  std::string newer = good;
  // Byte 4 holds the version; a different one is reported as such and not as a checksum error.
  newer[4] = 2;
  EXPECT_EQ(with(newer), ArchiveStatus::badVersion);

  // A sealed body that does not parse is reported as damaged, not thrown.
  const std::vector<BYTE> junk = Bytes({0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 3, 0, 'C', 'X', 'Y'});
  const std::vector<BYTE> sealed = quillet::win::SealArchive(junk);
  WriteFile(Path(), std::string(sealed.begin(), sealed.end()));
  const auto r = LoadGraph();
  EXPECT_EQ(r.status, ArchiveStatus::damaged);
  EXPECT_EQ(r.cause, CArchiveException::badClass);
}

TEST_F(ArchiveFileTest, FailedSaveLeavesTheOldFileWhole) {
  ASSERT_TRUE(SaveGraph());
  const std::string before = ReadFile(Path());
  // The writer fails half-way.
  auto r = quillet::win::SaveArchiveFile(Path(), [](CArchive& ar) {
    ar << DWORD{1};
    // An empty archive for reading, whose first read throws out of the writer after ar has already
    // received data. The save must turn that into a failed result.
    CArchive wrong(std::vector<BYTE>{});
    DWORD d;
    wrong >> d;  // throws
  });
  EXPECT_FALSE(r);
  EXPECT_EQ(ReadFile(Path()), before);
  // The disk fails.
  setenv("QUILLET_FILE_FAULT", "replace:1", 1);
  // Called after each change of the variable, so the fault applies to the next save and is gone
  // before the file is read back.
  quillet::win::ResetFileFaults();
  r = SaveGraph();
  unsetenv("QUILLET_FILE_FAULT");
  quillet::win::ResetFileFaults();
  EXPECT_EQ(r.status, quillet::win::ArchiveStatus::ioError);
  // The failed replacement must leave the previous content, not a partial or missing file.
  EXPECT_EQ(ReadFile(Path()), before);
}

}  // namespace
