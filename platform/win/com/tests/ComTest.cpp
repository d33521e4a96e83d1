/*
 * Tests the COM client library against real server processes, and the message framing over a
 * socket pair. The fixture writes a registration file and names it in the environment; Create then
 * goes from ProgID to CLSID to a running server, and the text passed to Call or CallText chooses
 * how that server answers. Environment variables carry the server's mode and the timeout, so a
 * test must set them before the Create they are meant for. Most server tests end by checking that
 * no child process is left.
 */
#include "platform/win/com/ObjBase.h"
#include "platform/win/com/Wire.h"

#include "tests/support/TestEnv.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace {

using quillet::testing::BuildDir;
using quillet::testing::TempDirTest;
namespace fs = std::filesystem;

// Must be spelled just as FormatGuid writes it, braces and capitals included, since BstrAndGuid
// compares the two as text.
constexpr const char* kClsid = "{5B0F6A52-3C1D-4E8A-9B27-0C4D1E6F7A83}";

// Expects no child of this process is left, running or as a zombie.
void ExpectNoChildren() {
  int status;
  // Cleared so that an ECHILD left from an earlier call cannot satisfy the check.
  errno = 0;
  // With WNOHANG a running child would give 0 and a zombie its process id; -1 with ECHILD means
  // there is none.
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

class ComTest : public TempDirTest {
 protected:
  // Clears the mode and timeout as well, since a value set by an earlier test in this process
  // would otherwise still apply.
  void SetUp() override {
    TempDirTest::SetUp();
    registry_ = Root() / "etc" / "classes.ini";
    Register(BuildDir() / "tests" / "com_test_server");
    setenv("QUILLET_COM_REGISTRY", registry_.c_str(), 1);
    unsetenv("TEST_SERVER_MODE");
    unsetenv("QUILLET_COM_TIMEOUT_MS");
    // Accepts S_FALSE too, which means the thread was already initialised.
    ASSERT_GE(CoInitialize(nullptr), 0);
  }
  void TearDown() override {
    CoUninitialize();
    unsetenv("QUILLET_COM_REGISTRY");
    TempDirTest::TearDown();
  }
  // Writes the server path as given, so a relative one reaches the library unresolved. Tests call
  // it again to put another server behind the same ProgID and CLSID.
  void Register(const fs::path& server) {
    WriteFile(registry_, std::string("[Test.Scripted]\nCLSID=") + kClsid +
                             "\nLocalServer32=" + server.string() + "\n");
  }

  // When the ProgID lookup fails, *out is left untouched; callers that look at it afterwards set
  // it to null first.
  HRESULT Create(IDispatch** out) {
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(u"Test.Scripted", &clsid);
    if (FAILED(hr)) return hr;
    return CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                            reinterpret_cast<void**>(out));
  }

  // Calls method 1 with one argument.
  static HRESULT Call(IDispatch* d, VARIANT arg, VARIANT* result) {
    // One positional argument and no named ones. A BSTR in arg remains the caller's to clear, as
    // CallText does.
    DISPPARAMS p{&arg, nullptr, 1, 0};
    return d->Invoke(1, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD, &p, result, nullptr,
                     nullptr);
  }
  // SysAllocString stops at the first NUL, so texts with a NUL inside have to be built by hand and
  // passed to Call. A BSTR in result is the caller's to clear.
  static HRESULT CallText(IDispatch* d, const char16_t* text, VARIANT* result) {
    VARIANT arg;
    arg.vt = VT_BSTR;
    arg.bstrVal = SysAllocString(text);
    HRESULT hr = Call(d, arg, result);
    VariantClear(&arg);
    return hr;
  }

  fs::path registry_;
};

TEST(ComApartment, NestsPerThreadAndIsNeededForActivation) {
  // Starts as a non-null value to show that the failing call itself stores null.
  IDispatch* d = reinterpret_cast<IDispatch*>(1);
  EXPECT_EQ(CoCreateInstance(GUID_NULL, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(&d)),
            CO_E_NOTINITIALIZED);
  EXPECT_EQ(d, nullptr);
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  // S_FALSE marks a nested initialisation, which still needs its own CoUninitialize. After the two
  // below, S_OK shows that the count is back at zero.
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  CoUninitialize();
  CoUninitialize();
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  CoUninitialize();
}

TEST(ComTypes, BstrAndGuid) {
  // The length is passed explicitly, so the NUL inside counts as a unit; the terminator follows at
  // index 3.
  BSTR b = SysAllocStringLen(u"a\0b", 3);
  EXPECT_EQ(SysStringLen(b), 3u);
  EXPECT_EQ(b[3], u'\0');
  SysFreeString(b);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);

  GUID g;
  ASSERT_TRUE(ParseGuid(kClsid, &g));
  EXPECT_EQ(FormatGuid(g), kClsid);
  // Right length and shape, but the last digit is not hexadecimal.
  EXPECT_FALSE(ParseGuid("{5B0F6A52-3C1D-4E8A-9B27-0C4D1E6F7A8G}", &g));
  EXPECT_FALSE(ParseGuid("5B0F6A52", &g));

  // Malformed UTF-8 is replaced, not dropped; surrogate pairs survive.
  EXPECT_EQ(quillet::com::Utf8ToUtf16("a\xff" "b"), u"a\uFFFDb");
  // The first character lies outside the BMP, so it passes through UTF-16 as two units and must
  // come back as the same four bytes.
  EXPECT_EQ(quillet::com::Utf16ToUtf8(quillet::com::Utf8ToUtf16("\xF0\x9F\x98\x80 \xC3\xA9")), "\xF0\x9F\x98\x80 \xC3\xA9");
}

TEST(ComWire, RefusesOversizedAndForeignMessages) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  namespace wire = quillet::com::wire;
  // A length beyond the bound is refused without reading the body.
  unsigned char huge[6] = {0xFF, 0xFF, 0xFF, 0x7F, wire::kVersion, 1};
  // The message is a bare header, so the refusing Receive has taken it whole and the next one
  // starts at a message boundary.
  ASSERT_EQ(::write(sv[0], huge, sizeof huge), 6);
  wire::Type t;
  std::string payload;
  EXPECT_EQ(wire::Receive(sv[1], 1000, &t, &payload), wire::Status::kBad);
  // Length 2 is valid for an empty payload, which leaves the version 99 as the reason for refusal.
  unsigned char otherVersion[6] = {2, 0, 0, 0, 99, 1};
  ASSERT_EQ(::write(sv[0], otherVersion, sizeof otherVersion), 6);
  EXPECT_EQ(wire::Receive(sv[1], 1000, &t, &payload), wire::Status::kBad);
  // A text claiming more units than the message holds is malformed.
  const std::string shortText("\x10\x00\x00\x00" "ab", 6);
  // The count says 16 units but two bytes follow, room for one. The reader views shortText, which
  // must therefore stay alive.
  wire::Reader r(shortText);
  BSTR b = nullptr;
  EXPECT_FALSE(r.Bstr(&b));
  // Half a message, then silence: a timeout, not a hang.
  unsigned char half[3] = {10, 0, 0};
  ASSERT_EQ(::write(sv[0], half, sizeof half), 3);
  // sv[0] is still open, so the missing bytes mean waiting and not end of stream.
  EXPECT_EQ(wire::Receive(sv[1], 100, &t, &payload), wire::Status::kTimeout);
  ::close(sv[0]);
  ::close(sv[1]);
}

TEST_F(ComTest, UnknownProgIdOrMissingFileIsNotRegistered) {
  CLSID clsid;
  EXPECT_EQ(CLSIDFromProgID(u"No.Such", &clsid), REGDB_E_CLASSNOTREG);
  IDispatch* d = nullptr;
  // The file is readable here but has no entry for this CLSID; below, the file itself is missing.
  // Both give the same error.
  EXPECT_EQ(CoCreateInstance(GUID_NULL, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(&d)),
            REGDB_E_CLASSNOTREG);
  setenv("QUILLET_COM_REGISTRY", (Root() / "missing.ini").c_str(), 1);
  EXPECT_EQ(CLSIDFromProgID(u"Test.Scripted", &clsid), REGDB_E_CLASSNOTREG);
}

TEST_F(ComTest, RelativeServerPathIsResolvedFromTheFile) {
  fs::create_directories(Root() / "bin");
  fs::copy_file(BuildDir() / "tests" / "com_test_server", Root() / "bin" / "server");
  // The file lies in Root()/etc, so this path leads to Root()/bin/server whatever the current
  // directory is.
  Register("../bin/server");
  IDispatch* d = nullptr;
  ASSERT_EQ(Create(&d), S_OK);
  d->Release();
  ExpectNoChildren();
}

TEST_F(ComTest, ValuesCrossTheProcessBoundaryByType) {
  // Opened without O_CLOEXEC, so a plain fork and exec would pass it on. The "fds" call below
  // shows that the server did not get it.
  int stray = ::open("/dev/null", O_RDONLY);  // inheritable
  ASSERT_GE(stray, 0);
  IDispatch* d = nullptr;
  ASSERT_EQ(Create(&d), S_OK);
  LPOLESTR names[] = {const_cast<LPOLESTR>(u"ExecuteCommand")};
  DISPID id = 0;
  EXPECT_EQ(d->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id), S_OK);
  EXPECT_EQ(id, 1);
  LPOLESTR unknown[] = {const_cast<LPOLESTR>(u"Nope")};
  EXPECT_EQ(d->GetIDsOfNames(IID_NULL, unknown, 1, LOCALE_SYSTEM_DEFAULT, &id), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(id, DISPID_UNKNOWN);

  VARIANT r;
  // -7 travels as the 16 bits 0xFFF9 and must come back with its sign.
  EXPECT_EQ(CallText(d, u"i2:-7", &r), S_OK);
  EXPECT_EQ(r.vt, VT_I2);
  EXPECT_EQ(r.iVal, -7);
  EXPECT_EQ(CallText(d, u"i4:-2147483648", &r), S_OK);
  EXPECT_EQ(r.vt, VT_I4);
  EXPECT_EQ(r.lVal, INT32_MIN);
  EXPECT_EQ(CallText(d, u"bool:1", &r), S_OK);
  EXPECT_EQ(r.vt, VT_BOOL);
  EXPECT_EQ(r.boolVal, VARIANT_TRUE);
  EXPECT_EQ(CallText(d, u"fds", &r), S_OK);
  // Descriptors 0 to 2 are the standard streams and 3 the connection; an inherited stray would
  // raise the number.
  EXPECT_EQ(r.lVal, 3) << "the server holds only its connection and the standard streams";
  EXPECT_EQ(CallText(d, u"empty", &r), S_OK);
  EXPECT_EQ(r.vt, VT_EMPTY);
  EXPECT_EQ(CallText(d, u"fail", &r), DISP_E_EXCEPTION);
  EXPECT_EQ(r.vt, VT_EMPTY);

  // Texts come back unit for unit: a NUL inside, a surrogate pair, a null BSTR.
  VARIANT arg;
  arg.vt = VT_BSTR;
  // Six units: x, NUL, two surrogates, the quote and the newline. The text matches no command, so
  // the server returns it unchanged.
  arg.bstrVal = SysAllocStringLen(u"x\0\U0001F600\"\n", 6);
  EXPECT_EQ(Call(d, arg, &r), S_OK);
  ASSERT_EQ(r.vt, VT_BSTR);
  EXPECT_EQ(BstrView(r.bstrVal), BstrView(arg.bstrVal));
  VariantClear(&r);
  VariantClear(&arg);
  arg.vt = VT_BSTR;
  arg.bstrVal = nullptr;
  EXPECT_EQ(Call(d, arg, &r), S_OK);
  EXPECT_EQ(r.vt, VT_BSTR);
  // Null must not turn into an empty text on either leg of the trip.
  EXPECT_EQ(r.bstrVal, nullptr);
  d->Release();
  ::close(stray);
  ExpectNoChildren();
}

TEST_F(ComTest, ServerThatCannotStartOrLeavesAtOnceFailsCreation) {
  IDispatch* d = nullptr;
  Register(Root() / "no-such-server");
  EXPECT_EQ(Create(&d), CO_E_SERVER_EXEC_FAILURE);
  Register(BuildDir() / "tests" / "com_test_server");
  // Here the program does start but returns from main before it sends a greeting.
  setenv("TEST_SERVER_MODE", "exit", 1);
  EXPECT_EQ(Create(&d), CO_E_SERVER_EXEC_FAILURE);
  EXPECT_EQ(d, nullptr);
  ExpectNoChildren();
}

TEST_F(ComTest, SilentServerIsKilledAfterTheTimeout) {
  setenv("QUILLET_COM_TIMEOUT_MS", "300", 1);
  setenv("TEST_SERVER_MODE", "silent", 1);
  IDispatch* d = nullptr;
  EXPECT_EQ(Create(&d), CO_E_SERVER_EXEC_FAILURE);
  ExpectNoChildren();

  // The short timeout stays set while the server now greets normally, so the wait that runs out is
  // the one inside the call.
  unsetenv("TEST_SERVER_MODE");
  ASSERT_EQ(Create(&d), S_OK);
  VARIANT r;
  EXPECT_EQ(CallText(d, u"hang", &r), RPC_E_TIMEOUT);
  // Checked before Release: the timed-out call itself has ended and reaped the server.
  ExpectNoChildren();
  EXPECT_EQ(CallText(d, u"i4:1", &r), RPC_E_DISCONNECTED);
  d->Release();
}

// While COM use is held, a released server that can serve again serves the
// next object; one whose life overlaps another's gets its own, one made in
// another environment too; the end of the use ends them all.
TEST_F(ComTest, HeldUseLetsOneServerServeObjectsOneAfterAnother) {
  setenv("TEST_SERVER_MODE", "renew", 1);
  // Tells servers apart by process id: the same number means the same process served both objects.
  const auto pidOf = [this](IDispatch* d) {
    VARIANT r;
    EXPECT_EQ(CallText(d, u"pid", &r), S_OK);
    return r.lVal;
  };
  const auto made = [this] {
    IDispatch* d = nullptr;
    EXPECT_EQ(Create(&d), S_OK);
    return d;
  };
  {  // without a held use nothing is kept
    IDispatch* d = made();
    d->Release();
    ExpectNoChildren();
  }
  CO_MTA_USAGE_COOKIE use = nullptr;
  ASSERT_EQ(CoIncrementMTAUsage(&use), S_OK);
  IDispatch* a = made();
  const LONG first = pidOf(a);
  a->Release();
  IDispatch* b = made();
  EXPECT_EQ(pidOf(b), first) << "the released server serves the next object";
  IDispatch* c = made();
  EXPECT_NE(pidOf(c), first) << "an object alive at the same time has its own";
  c->Release();
  b->Release();
  // The servers of b and c are released by now; the changed environment is what keeps the first
  // one from being used again.
  setenv("QUILLET_COM_TEST_OTHER", "1", 1);
  IDispatch* d = made();
  const LONG other = pidOf(d);
  d->Release();
  unsetenv("QUILLET_COM_TEST_OTHER");
  EXPECT_NE(other, first);
  EXPECT_EQ(CoDecrementMTAUsage(use), S_OK);
  ExpectNoChildren();
  EXPECT_EQ(CoDecrementMTAUsage(use), E_INVALIDARG) << "no use is held any more";
}

TEST_F(ComTest, ServerKilledInACallDisconnectsAndIsReaped) {
  IDispatch* d = nullptr;
  ASSERT_EQ(Create(&d), S_OK);
  VARIANT r;
  EXPECT_EQ(CallText(d, u"die", &r), RPC_E_DISCONNECTED);
  EXPECT_EQ(r.vt, VT_EMPTY);
  // The failed call has already reaped the server, with d still unreleased.
  ExpectNoChildren();
  EXPECT_EQ(CallText(d, u"i4:1", &r), RPC_E_DISCONNECTED);
  LPOLESTR names[] = {const_cast<LPOLESTR>(u"Echo")};
  DISPID id;
  EXPECT_EQ(d->GetIDsOfNames(IID_NULL, names, 1, 0, &id), RPC_E_DISCONNECTED);
  d->Release();
}

}  // namespace

namespace {

// A call the server answered ahead is answered by the client, with no round
// trip, until any other call is made; the answer is the client's to clear.
TEST_F(ComTest, CallsAnsweredAheadHoldUntilTheNextOtherCall) {
  IDispatch* d = nullptr;
  ASSERT_EQ(Create(&d), S_OK);
  VARIANT r;
  // The server splits at the first '=': the call "text:x" is to be answered with "from ahead".
  // Asked directly it would answer "x", so the text shows where an answer came from.
  ASSERT_EQ(CallText(d, u"ahead:text:x=from ahead", &r), S_OK);
  EXPECT_EQ(r.vt, VT_I4);
  // Twice, because an answer must survive being used, and clearing one result must not harm the
  // next.
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(CallText(d, u"text:x", &r), S_OK);
    ASSERT_EQ(r.vt, VT_BSTR);
    EXPECT_EQ(quillet::com::Utf16ToUtf8(BstrView(r.bstrVal)), "from ahead");
    VariantClear(&r);
  }
  ASSERT_EQ(CallText(d, u"i4:1", &r), S_OK);  // another call: the rest is dropped
  ASSERT_EQ(CallText(d, u"text:x", &r), S_OK);
  ASSERT_EQ(r.vt, VT_BSTR);
  EXPECT_EQ(quillet::com::Utf16ToUtf8(BstrView(r.bstrVal)), "x") << "from the server";
  VariantClear(&r);
  d->Release();
  ExpectNoChildren();
}

}  // namespace
