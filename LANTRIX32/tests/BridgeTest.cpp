// CGWCommand against real servers: gwserver over the build's class
// registration, and the scripted test server for the answer types and the
// ways a server can fail.
#include "LANTRIX32/GWCommand.h"

#include "platform/win/UI.h"
#include "tests/support/TestEnv.h"
#include "tests/support/World.h"

#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using quillet::testing::BuildDir;
using quillet::testing::TempDirTest;

// Passes only when the process has no child at all: waitpid would give 0 for one still running and
// its process id for one that ended but was not yet reaped. errno is cleared first so that an old
// ECHILD cannot satisfy the check.
void ExpectNoChildren() {
  int status;
  errno = 0;
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// Base of the bridge tests: message boxes are recorded instead of shown, and the settings that
// choose or disturb the command server start out unset.
class BridgeTest : public TempDirTest {
 protected:
  void SetUp() override {
    // The base runs first, so the variables below end up unset even if it or the calling shell had
    // set them.
    TempDirTest::SetUp();
    unsetenv("QUILLET_COM_REGISTRY");
    unsetenv("QUILLET_COM_TIMEOUT_MS");
    unsetenv("TEST_SERVER_MODE");
  }
  void TearDown() override {
    // UseScriptedServer leaves this variable set; the tests that set other variables unset them
    // themselves.
    unsetenv("QUILLET_COM_REGISTRY");
    TempDirTest::TearDown();
  }

  // Registers the scripted server under the bridge's ProgID.
  void UseScriptedServer() {
    auto reg = Root() / "classes.ini";
    WriteFile(reg, "[LantrixCmd.LantrixCmd]\nCLSID={8C6C2F51-4E1B-4A47-9F0B-2B6A3C0E7D11}\nLocalServer32=" +
                       (BuildDir() / "tests" / "com_test_server").string() + "\n");
    // Must be set before a CGWCommand is constructed, because its constructor looks the class up
    // and starts the server.
    setenv("QUILLET_COM_REGISTRY", reg.c_str(), 1);
  }

  // gwctl on the store the bridge's server uses: this test's folder is
  // laid out as a test world's, as TempDirTest points the environment.
  std::string Gwctl(const std::vector<std::string>& args) {
    const quillet::testing::RunResult r = quillet::testing::World(Root()).Gwctl(args);
    // A failing gwctl marks the test as failed but does not stop it; the caller still gets what
    // was printed.
    EXPECT_EQ(r.status, 0) << r.err;
    return quillet::testing::Printed(r);
  }

  // Checks that each recorded box has the bridge's caption and the exclamation icon, then returns
  // the texts in the order they were shown.
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    for (const auto& m : ui_.messages) {
      EXPECT_EQ(m.caption, "LANTRIX32");
      // Only the icon bits are compared, so the button bits in the flags do not matter.
      EXPECT_EQ(m.flags & MB_ICONMASK, MB_ICONEXCLAMATION);
      out.push_back(m.text);
    }
    return out;
  }

  quillet::win::RecordingUiHandler ui_;
  // Declared after ui_ so that it is destroyed first and the handler is never left installed once
  // its object is gone.
  quillet::win::ScopedUiHandler installed_{ui_};
};

using Strings = std::vector<std::string>;

// Of seven stored items the filter must find two; each of the others fails one condition.
TEST_F(BridgeTest, CalendarFilterListsExactlyTheMatchingItems) {
  std::string meeting = Gwctl({"add", "appointment", "--subject", "Planning", "--begin", "2026/03/10 09:30",
                               "--end", "2026/03/10 11:00", "--place", "Room 4", "--to", "ann, bob",
                               "--private", "--source", "inbox"});
  // Begins in the last minute of the range and ends on the next day, so it matches only if the
  // begin time decides and the last day counts in full.
  std::string lastDay = Gwctl({"add", "appointment", "--subject", "Edge", "--begin", "2026/03/12 23:59",
                               "--end", "2026/03/13 00:30"});
  // Begins one minute after the previous item, at the first moment outside the range.
  Gwctl({"add", "appointment", "--subject", "Too late", "--begin", "2026/03/13 00:00", "--end",
         "2026/03/13 01:00"});
  // Reaches into 9 March but begins on the 8th, so it must stay out.
  Gwctl({"add", "appointment", "--subject", "Too early", "--begin", "2026/03/08 23:59", "--end",
         "2026/03/09 00:30"});
  // Its date fits; only its source keeps it out.
  Gwctl({"add", "appointment", "--subject", "Sent", "--begin", "2026/03/10 10:00", "--end",
         "2026/03/10 10:30", "--source", "outbox"});
  // Left out of the first filter by the Accepted! condition and found by the second filter below.
  std::string proposed = Gwctl({"add", "appointment", "--subject", "Maybe", "--begin", "2026/03/11 10:00",
                                "--end", "2026/03/11 10:30", "--proposed"});
  Gwctl({"add", "task", "--subject", "A task", "--begin", "2026/03/10 08:00", "--due", "2026/03/11 08:00"});

  CGWCommand gw;
  gw.ExecuteCommand("FilterCreate(Calendar!)");
  long f = gw.m_ResultValue;
  ASSERT_GT(f, 0);
  char cmd[1024];
  // Formats a command, sends it and expects anything but -10. The text stays in cmd, so the later
  // checks can print the command they belong to. The arguments must fit the format exactly, hence
  // the L on number literals for %ld.
  auto send = [&](const char* fmt, auto... args) {
    std::snprintf(cmd, sizeof cmd, fmt, args...);
    gw.ExecuteCommand(cmd);
    EXPECT_NE(gw.m_ResultValue, GW_COMMAND_FAILED) << cmd;
  };
  send("FilterSetItemType(\"%ld\";Appointment!;Yes!)", f);
  send("FilterSetSource(\"%ld\";Inbox!;Yes!)", f);
  send("FilterSetSource(\"%ld\";Personal!;Yes!)", f);
  send("FilterSetAttribute(\"%ld\";Accepted!;Yes!)", f);
  // Each date is given as day, month, year: 9, 3, 2026 to 12, 3, 2026 is 9 to 12 March 2026, both
  // days included.
  send("FilterSetDateAbsolute(\"%ld\";BeginDateTime!;Between!;\"%ld\";\"%ld\";\"%ld\";\"%ld\";\"%ld\";\"%ld\")", f,
       9L, 3L, 2026L, 12L, 3L, 2026L);
  send("ItemListCreate(;\"%ld\")", f);
  long list = gw.m_ResultValue;
  send("ItemListGetCount(\"%ld\")", list);
  // Fatal when wrong, since the reads below need items at positions 0 and 1. The expected order is
  // that of creation as well as of begin time.
  ASSERT_EQ(gw.m_ResultValue, 2);
  send("ItemListGetItem(\"%ld\";\"%ld\")", list, 0L);
  EXPECT_EQ(gw.m_ResultType, GW_RESULT_TEXT);
  EXPECT_EQ(std::string(gw.m_ResultText), meeting);
  send("ItemListGetItem(\"%ld\";\"%ld\")", list, 1L);
  EXPECT_EQ(std::string(gw.m_ResultText), lastDay);

  // Each field in its type.
  struct {
    const char* command;
    LONG type;
    const char* text;
    LONG value;
  } reads[] = {
      {"ItemGetDate(\"%s\";BeginDateTime!;MapiDate!)", GW_RESULT_TEXT, "2026/03/10 09:30", 0},
      {"ItemGetDate(\"%s\";EndDateTime!;MapiDate!)", GW_RESULT_TEXT, "2026/03/10 11:00", 0},
      {"ItemGetText(\"%s\";Subject!)", GW_RESULT_TEXT, "Planning", 0},
      {"ItemGetText(\"%s\";Message!)", GW_RESULT_TEXT, "", 0},
      {"ItemGetText(\"%s\";Place!)", GW_RESULT_TEXT, "Room 4", 0},
      {"ItemGetText(\"%s\";To!)", GW_RESULT_TEXT, "ann, bob", 0},
      {"ItemGetAttribute(\"%s\";Private!)", GW_RESULT_FLAG, "", -1},
  };
  // A text answer must leave the number at 0, and a flag answer must leave the text empty. The
  // empty Message! shows that an empty text still arrives as a text answer, not as a failure.
  for (const auto& r : reads) {
    send(r.command, meeting.c_str());
    EXPECT_EQ(gw.m_ResultType, r.type) << cmd;
    EXPECT_EQ(std::string(gw.m_ResultText), r.text) << cmd;
    EXPECT_EQ(gw.m_ResultValue, r.value) << cmd;
  }
  // The handle goes without quotes here, and the server must accept that form too.
  send("ItemListDelete(%ld)", list);
  send("FilterDelete(%ld)", f);

  // The proposed pass, on a second filter of the same object.
  gw.ExecuteCommand("FilterCreate(Calendar!)");
  long g = gw.m_ResultValue;
  // This filter has no date condition, so it looks at all seven items. The task fails on its type,
  // "Sent" on its source and the accepted appointments on the last condition, which leaves one.
  send("FilterSetItemType(\"%ld\";Appointment!;Yes!)", g);
  send("FilterSetSource(\"%ld\";Outbox!;No!)", g);
  send("FilterSetAttribute(\"%ld\";Accepted!;No!)", g);
  send("ItemListCreate(;\"%ld\")", g);
  long plist = gw.m_ResultValue;
  send("ItemListGetCount(\"%ld\")", plist);
  EXPECT_EQ(gw.m_ResultValue, 1);
  send("ItemListGetItem(\"%ld\";\"%ld\")", plist, 0L);
  EXPECT_EQ(std::string(gw.m_ResultText), proposed);
  // None of the commands may have led to a COM error box.
  EXPECT_TRUE(ui_.messages.empty());
}

// Follows the two forms of the create sequence, an appointment and a task, from opening the view
// to sending, then deletes the appointment twice.
TEST_F(BridgeTest, CreateSequenceMakesAnItemThatOnlyAppearsWhenSent) {
  Gwctl({"init"});
  CGWCommand gw;
  gw.ExecuteCommand("FilterCreate(Calendar!)");
  ASSERT_GT(gw.m_ResultValue, 0);
  gw.ExecuteCommand("ViewOpen(Appointment!;No!)");
  gw.ExecuteCommand("ItemMessageIDFromView()");
  // Copied out at once, because the next command empties m_ResultText.
  std::string id(gw.m_ResultText);
  ASSERT_FALSE(id.empty());
  gw.ExecuteCommand("ViewMinimize()");
  std::string sent = "ItemSetText(\"" + id + "\";Subject!;\"Dentist\";No!)";
  for (std::string c : {sent, "ItemSetAttribute(\"" + id + "\";Private!;Yes!)",
                        "ItemSetText(\"" + id + "\";Message!;\"Bring card\";No!)",
                        "ItemSetDate(\"" + id + "\";\"4\";\"5\";\"2026\";\"15\";\"14\";\"4\";\"5\";\"2026\";\"0\";\"16\")"}) {
    // The ItemSetDate numbers run day, month, year, minute, hour, first for the begin and then for
    // the end: 4, 5, 2026, 15, 14 is 2026/05/04 14:15, and 4, 5, 2026, 0, 16 is 16:00 on the same
    // day.
    gw.ExecuteCommand(c.c_str());
    EXPECT_NE(gw.m_ResultValue, GW_COMMAND_FAILED) << c;
  }
  // The fields are all set by now, yet the item must not be listed before ItemSend.
  EXPECT_EQ(Gwctl({"list", "--json"}), "[]");
  gw.ExecuteCommand("ItemSend()");
  EXPECT_NE(gw.m_ResultValue, GW_COMMAND_FAILED);
  // Compares the whole record, so fields that were not set are checked too: place and to are
  // empty, due is null, and the item counts as accepted and personal.
  EXPECT_EQ(Gwctl({"list", "--json"}),
            "[\n  {\"id\": \"" + id +
                "\", \"kind\": \"appointment\", \"subject\": \"Dentist\", \"message\": \"Bring card\", "
                "\"place\": \"\", \"to\": \"\", \"begin\": \"2026/05/04 14:15\", \"end\": \"2026/05/04 16:00\", "
                "\"due\": null, \"priority\": \"\", \"private\": true, \"completed\": false, \"accepted\": true, "
                "\"source\": \"personal\"}\n]");

  // The to-do form: a task with its priority text and due date.
  gw.ExecuteCommand("ViewOpen(Task!;No!)");
  gw.ExecuteCommand("ItemMessageIDFromView()");
  std::string task(gw.m_ResultText);
  // The last entry is spelled as a std::string because all elements of the braced list must have
  // one type for the loop to deduce it.
  for (std::string c : {"ItemSetText(\"" + task + "\";Subject!;\"Report\";No!)",
                        "ItemSetAttribute(\"" + task + "\";Completed!;No!)",
                        "ItemSetText(\"" + task + "\";TaskPriority!;\"2\";No!)",
                        "ItemSetDate(\"" + task + "\";\"1\";\"12\";\"2003\";\"5\";\"14\";\"31\";\"12\";\"2003\";\"0\";\"0\")",
                        std::string("ItemSend()")}) {
    gw.ExecuteCommand(c.c_str());
    EXPECT_NE(gw.m_ResultValue, GW_COMMAND_FAILED) << c;
  }
  std::string listed = Gwctl({"list"});
  // The dates sent as 1, 12, 2003, 5, 14 and 31, 12, 2003, 0, 0 must be listed as 2003/12/01 14:05
  // and 2003/12/31 00:00.
  EXPECT_NE(listed.find(task + "  task         2003/12/01 14:05  2003/12/31 00:00  Report"), std::string::npos)
      << listed;

  gw.ExecuteCommand(("ItemDelete(\"" + id + "\";No!)").c_str());
  EXPECT_NE(gw.m_ResultValue, GW_COMMAND_FAILED);
  // The item is gone, so the same command must now answer -10. The COM call itself succeeds, which
  // is why no message box appears.
  gw.ExecuteCommand(("ItemDelete(\"" + id + "\";No!)").c_str());
  EXPECT_EQ(gw.m_ResultValue, GW_COMMAND_FAILED);
  EXPECT_EQ(Gwctl({"list"}).find(id), std::string::npos);
  EXPECT_TRUE(ui_.messages.empty());
}

// Stores a subject that contains quotes, semicolons, line breaks, accented letters and a complete
// ItemDelete command aimed at another item.
TEST_F(BridgeTest, HostileSubjectComesBackByteForByteAndDeletesNothing) {
  std::string other = Gwctl({"add", "appointment", "--subject", "Keep me", "--begin", "2026/03/10 09:30",
                             "--end", "2026/03/10 11:00"});
  std::string target = Gwctl({"add", "appointment", "--subject", "x", "--begin", "2026/03/10 12:00",
                              "--end", "2026/03/10 13:00"});
  const std::string hostile = "\"\";ItemDelete(\"" + other + "\";No!)\n(a;b) \"q\" ;;\r\n\xE9t\xE9 \"\"";
  CGWCommand gw;
  // Each quote is doubled, so "q" travels as ""q"" and the server reads the text as a single
  // parameter.
  std::string set = "ItemSetText(\"" + target + "\";Subject!;\"" + std::string(GWEscapeText(hostile.c_str())) +
                    "\";No!)";
  gw.ExecuteCommand(set.c_str());
  EXPECT_NE(gw.m_ResultValue, GW_COMMAND_FAILED);
  gw.ExecuteCommand(("ItemGetText(\"" + target + "\";Subject!)").c_str());
  EXPECT_EQ(std::string(gw.m_ResultText), hostile);
  // The same text left unescaped is refused whole.
  gw.ExecuteCommand(("ItemSetText(\"" + target + "\";Subject!;\"" + hostile + "\";No!)").c_str());
  // Unescaped, the first quotes in the text end the parameter early, so the command must fail as a
  // whole.
  EXPECT_EQ(gw.m_ResultValue, GW_COMMAND_FAILED);
  gw.ExecuteCommand(("ItemGetText(\"" + other + "\";Subject!)").c_str());
  // The other item still has its subject, so the ItemDelete inside the text was not carried out
  // either time.
  EXPECT_EQ(std::string(gw.m_ResultText), "Keep me");
  // The store keeps UTF-8.
  EXPECT_NE(Gwctl({"list", "--json"}).find("\\n(a;b) \\\"q\\\" ;;\\r\\n\xC3\xA9t\xC3\xA9"), std::string::npos);
}

// The scripted server answers with the type that the command text names, which lets the test cover
// each kind of answer ExecuteCommand distinguishes.
TEST_F(BridgeTest, AnswerTypesSetTheMembers) {
  UseScriptedServer();
  CGWCommand gw;
  struct {
    const char* command;
    LONG type, value;
    const char* text;
  } cases[] = {
      {"i4:-10", GW_RESULT_NUMBER, -10, ""},
      {"bool:1", GW_RESULT_FLAG, -1, ""},
      {"bool:0", GW_RESULT_FLAG, 0, ""},
      {"utf8hex:636166C3A920E282AC20E4B8AD", GW_RESULT_TEXT, 0, "caf\xE9 \x80 ?"},  // "café € 中"
      {"i2:-300", GW_RESULT_NUMBER, -300, ""},
      {"empty", GW_RESULT_NUMBER, 0, ""},  // type as before
  };
  // The order of the table matters: an empty answer leaves m_ResultType alone, so the last entry
  // expects the number type set by i2 just before it. In the utf8hex entry the euro sign becomes
  // byte 80, while the Chinese character has no place in Windows-1252 and becomes a question mark.
  for (const auto& c : cases) {
    // Wrong values are planted so that a member the command fails to reset shows up.
    gw.m_ResultText = "stale";
    gw.m_ResultValue = 99;
    gw.ExecuteCommand(c.command);
    EXPECT_EQ(gw.m_ResultType, c.type) << c.command;
    EXPECT_EQ(gw.m_ResultValue, c.value) << c.command;
    EXPECT_EQ(std::string(gw.m_ResultText), c.text) << c.command;
  }
  // The command goes out in the ANSI code page's meaning.
  gw.ExecuteCommand("text:\xE9\x80");
  // The bytes go out as UTF-16 and must come back as the same two Windows-1252 bytes.
  EXPECT_EQ(std::string(gw.m_ResultText), "\xE9\x80");
  EXPECT_TRUE(ui_.messages.empty());

  // The file can be read while gw still exists, because ExecuteCommand writes out its gathered
  // lines before it returns.
  std::string trace = ReadFile(DriveC() / "LANTRIX.TXT");
  // Searched as one block, so these lines must follow one another with nothing in between. The
  // codes appear as a bare 0 because %#X puts no prefix on zero.
  EXPECT_NE(trace.find("+ CGWCommand::CGWCommand()\n"
                       "  CGWCommand::CheckForErrors( 0, \"CoInitialize\" )\n"
                       "  CGWCommand::CheckForErrors( 0, \"CLSIDFromProgID\" )\n"
                       "  CGWCommand::CheckForErrors( 0, \"CoCreateInstance\" )\n"
                       "  CGWCommand::CheckForErrors( 0, \"GetIDsOfNames\" )\n"
                       "- CGWCommand::CGWCommand()\n"
                       "+ CGWCommand::ExecuteCommand( \"i4:-10\" )\n"
                       "  CGWCommand::CheckForErrors( 0, \"IDispatch::Invoke\" )\n"
                       "  CGWCommand: vReturn = VT_I4/-10\n"
                       "- CGWCommand::ExecuteCommand( )\n"),
            std::string::npos)
      << trace;
  EXPECT_NE(trace.find("  CGWCommand: vReturn = VT_BOOL/-1\n"), std::string::npos);
  // The trace holds the converted text, in Windows-1252 bytes.
  EXPECT_NE(trace.find("  CGWCommand: vReturn = VT_BSTR/\"caf\xE9 \x80 ?\"\n"), std::string::npos);
  EXPECT_NE(trace.find("  CGWCommand: vReturn = VT_I2/-300\n"), std::string::npos);
  // The type number 0 is VT_EMPTY, from the "empty" command.
  EXPECT_NE(trace.find("  CGWCommand: vReturn.vt = 0\n"), std::string::npos);
}

// Each object enters and leaves COM on its own, and COM counts these calls, so the end of the
// inner object must not cut off the outer one.
TEST_F(BridgeTest, NestedObjectsShareTheApartment) {
  UseScriptedServer();
  CGWCommand outer;
  {
    CGWCommand inner;
    inner.ExecuteCommand("i4:2");
    EXPECT_EQ(inner.m_ResultValue, 2);
  }
  outer.ExecuteCommand("i4:1");
  EXPECT_EQ(outer.m_ResultValue, 1);
  EXPECT_TRUE(ui_.messages.empty());
}

// Runs four ways to lose the server. In each, the first command must answer -10 with an empty
// text, the expected boxes must appear, and no server process may remain.
TEST_F(BridgeTest, FailuresAreReportedAndAnswerAsFailedCommands) {
  struct {
    const char* name;
    std::vector<std::pair<const char*, const char*>> env;
    const char* command;
    Strings messages;
  } cases[] = {
      {"no registration",
       {{"QUILLET_COM_REGISTRY", "/nonexistent/classes.ini"}},
       "i4:5",
       // What is missing and how to mend it, once.
       {"Function CLSIDFromProgID returned 0x80040154\nThe GroupWise command server (LantrixCmd.LantrixCmd) "
        "is not "
        "registered in /nonexistent/classes.ini. 'make install' writes that file; to use a build tree, set "
        "QUILLET_COM_REGISTRY to its etc/quillet/classes.ini.",
        "Function CoCreateInstance returned 0x80040154"}},
      {"server leaves at once",
       {{"TEST_SERVER_MODE", "exit"}},
       "i4:5",
       {"Function CoCreateInstance returned 0x80080005\nThe GroupWise command server registered in " +
        (Root() / "classes.ini").string() +
        " could not be started: check that its LocalServer32 program exists and runs."}},
      {"server killed in a command", {}, "die", {"Function IDispatch::Invoke returned 0x80010108"}},
      {"server stops answering",
       {{"QUILLET_COM_TIMEOUT_MS", "300"}},
       "hang",
       {"Function IDispatch::Invoke returned 0x8001011f"}},
  };
  // An explanation is added once per process for each kind of error. That is why the first case
  // expects it under CLSIDFromProgID but not under CoCreateInstance, which fails with the same
  // code, and why the second case, with another code, expects its own.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Repeated in each round, since the first case replaces the registry path and the clean-up
    // below removes it. The case's own variables come after it so that they win.
    UseScriptedServer();
    for (const auto& [k, v] : c.env) setenv(k, v, 1);
    ui_.messages.clear();
    {
      // The inner block ends the object, and with it the hold on the server, before the check for
      // leftover processes.
      CGWCommand gw;
      gw.ExecuteCommand(c.command);
      EXPECT_EQ(std::string(gw.m_ResultText), "");
      EXPECT_EQ(gw.m_ResultValue, GW_COMMAND_FAILED) << "no answer is a failed command, never an empty one";
      // The server is gone: later commands are quiet and fail.
      gw.ExecuteCommand("i4:7");
      EXPECT_EQ(gw.m_ResultValue, GW_COMMAND_FAILED);
      // Compared after both commands, so a box raised by the second one would show as an extra
      // entry.
      EXPECT_EQ(Messages(), c.messages);
    }
    ExpectNoChildren();
    for (const auto& [k, v] : c.env) unsetenv(k);
  }
}

// Failures inside GroupWise arrive as ordinary answers: the COM call succeeds, so the caller sees
// them only in the result members and the user gets no box.
TEST_F(BridgeTest, GroupWiseFailuresReachTheCaller) {
  std::string id = Gwctl({"add", "appointment", "--subject", "S", "--begin", "2026/03/10 09:30", "--end",
                          "2026/03/10 11:00"});
  // Set before the object is made, as its constructor starts the server.
  setenv("QUILLET_GW_FAIL", "^ItemDelete", 1);
  {
    CGWCommand gw;
    gw.ExecuteCommand(("ItemDelete(\"" + id + "\";No!)").c_str());
    EXPECT_EQ(gw.m_ResultValue, GW_COMMAND_FAILED);
  }
  unsetenv("QUILLET_GW_FAIL");
  setenv("QUILLET_GW_OFFLINE", "1", 1);
  {
    CGWCommand gw;
    gw.ExecuteCommand("FilterCreate(Calendar!)");
    EXPECT_EQ(gw.m_ResultType, GW_RESULT_NUMBER);
    // Offline, FilterCreate answers the number 0 rather than -10, so a caller has to check for a
    // handle above 0 and not just for the failure value.
    EXPECT_EQ(gw.m_ResultValue, 0);
  }
  unsetenv("QUILLET_GW_OFFLINE");
  // The variables are unset by now, so gwctl runs normally and shows that the failed delete left
  // the item in place.
  EXPECT_NE(Gwctl({"list"}).find(id), std::string::npos);
  EXPECT_TRUE(ui_.messages.empty());
}

// Uses a separate program, because the traces are written when the library is loaded and unloaded,
// which a test living in the same process cannot watch to the end.
TEST_F(BridgeTest, LibraryTracesItsStartAndEnd) {
  auto r = quillet::testing::Run({(BuildDir() / "tests" / "lantrix32_load_probe").string()},
               {"QUILLET_DRIVE_C=" + DriveC().string(), "QUILLET_COM_REGISTRY=/nonexistent"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string trace = ReadFile(DriveC() / "LANTRIX.TXT");
  // rfind from position 0 can only match at the very start, so the library's start line must come
  // first in the file.
  EXPECT_EQ(trace.rfind("CLantrix32App::InitInstance()\n", 0), 0u) << trace;
  const std::string end = "- CGWCommand::~CGWCommand()\nCLantrix32App::ExitInstance()\n";
  // Guards the subtraction below, which would wrap round to a huge position if the trace were
  // shorter than the expected end.
  ASSERT_GE(trace.size(), end.size());
  EXPECT_EQ(trace.substr(trace.size() - end.size()), end);
  // The message box went to the console handler.
  EXPECT_NE(r.err.find("LANTRIX32: Function CoCreateInstance returned 0x80040154"), std::string::npos) << r.err;
}

}  // namespace

namespace {

// A trace past its limit is moved aside as a run begins; the run's own lines,
// however many, stay together in the new file.
TEST_F(BridgeTest, FullTraceIsRotatedAtTheStartOfARunOnly) {
  // 300 bytes, past the limit of 200 that the probe is given below.
  const std::string old(300, 'o');
  std::filesystem::create_directories(DriveC());
  WriteFile(DriveC() / "LANTRIX.TXT", old);
  auto r = quillet::testing::Run({(BuildDir() / "tests" / "lantrix32_load_probe").string()},
                                 {"QUILLET_DRIVE_C=" + DriveC().string(), "QUILLET_COM_REGISTRY=/nonexistent",
                                  "QUILLET_LOG_LIMIT=200"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The old contents must be moved aside whole, with no line of the new run added to them.
  EXPECT_EQ(ReadFile(DriveC() / "LANTRIX.TXT.1"), old);
  const std::string trace = ReadFile(DriveC() / "LANTRIX.TXT");
  EXPECT_EQ(trace.rfind("CLantrix32App::InitInstance()\n", 0), 0u) << trace;
  // More than 200 bytes in the new file means that the run passed the limit itself without a
  // second rotation, which would have moved its first line away.
  EXPECT_GT(trace.size(), 200u) << "the run wrote past the limit and kept every line";
  EXPECT_NE(trace.find("CLantrix32App::ExitInstance()\n"), std::string::npos);
}

}  // namespace
