/*
 * Exercises the user-interface layer without a screen. Message boxes and modal requests go to an
 * installed handler, which here is the default one, a recorder with queued answers, or a console
 * handler reading prepared input. The handler, pump hook and UI mode are process-wide, so each
 * test that sets one resets it before finishing.
 */
#include "platform/win/UI.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace quillet::win;

// A console handler over in-memory streams.
struct Console {
  // Empty input reads /dev/null instead, because fmemopen may refuse a buffer of size zero.
  explicit Console(const std::string& input, bool interactive = true)
      : inputBytes(input),
        in(inputBytes.empty() ? std::fopen("/dev/null", "r")
                              : fmemopen(inputBytes.data(), inputBytes.size(), "r")),
        out(tmpfile()),
        handler(in, out, interactive) {}
  ~Console() {
    if (in) std::fclose(in);
    std::fclose(out);
  }
  std::string Output() {
    // A stream open for update needs a flush or a seek between writing and reading.
    std::fflush(out);
    std::rewind(out);
    std::string s;
    // Kept as an int so that EOF stays distinct from every byte value.
    int c;
    while ((c = std::fgetc(out)) != EOF) s += static_cast<char>(c);
    return s;
  }
  // Declared before the streams because members are initialised in this order, and fmemopen reads
  // these very bytes, which must outlive the stream.
  std::string inputBytes;
  std::FILE* in;
  std::FILE* out;
  ConsoleUiHandler handler;
};

ModalRequest ActionDialog() {
  ModalRequest r;
  r.dialog = "HotSyncAction";
  r.title = "Change HotSync Action";
  r.lines = {"To Do List"};
  // Indexes count from 0 while the console numbers from 1: "Do nothing" is index 2 and is printed
  // as 3.
  r.choices = {"Synchronize the files", "Desktop overwrites handheld", "Do nothing"};
  r.selected = 0;
  r.checkLabel = "Set as default";
  return r;
}

TEST(UI, DefaultButtonFollowsTypeAndDefaultFlag) {
  // The default flag counts buttons from the left, so MB_DEFBUTTON3 on Yes, No, Cancel picks
  // Cancel. Icon bits must not affect the result.
  const struct {
    UINT flags;
    int button;
  } cases[] = {{MB_OK, IDOK},
               {MB_OK | MB_ICONSTOP, IDOK},
               {MB_OKCANCEL, IDOK},
               {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
               {MB_YESNO | MB_ICONQUESTION, IDYES},
               {MB_YESNO | MB_DEFBUTTON2, IDNO},
               {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
               {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
               {MB_RETRYCANCEL, IDRETRY}};
  for (const auto& c : cases) EXPECT_EQ(DefaultButton(c.flags), c.button) << std::hex << c.flags;
}

TEST(UI, DefaultHandlerPrintsCaptionAndTextToStandardError) {
  ::testing::internal::CaptureStderr();
  const int a = MessageBox(nullptr, "Function CoCreateInstance returned 0x80004005", "LANTRIX32",
                           MB_OK | MB_ICONEXCLAMATION);
  // A null caption is printed as "Error", and the default button is the answer.
  const int b = MessageBox(nullptr, "Continue?", nullptr, MB_YESNO | MB_DEFBUTTON2);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(a, IDOK);
  EXPECT_EQ(b, IDNO);
  EXPECT_EQ(err, "LANTRIX32: Function CoCreateInstance returned 0x80004005\nError: Continue?\n");
}

TEST(UI, InstalledHandlerReceivesEveryCall) {
  RecordingUiHandler rec;
  // One answer is queued for two message boxes, so the second has to take its default.
  rec.messageAnswers = {IDCANCEL};
  // In order: the selected index, the state of the check box and the button.
  rec.modalAnswers = {{2, true, IDOK}};
  UiHandler* prev = SetUiHandler(&rec);
  EXPECT_EQ(MessageBox(nullptr, "first", "Cap", MB_OKCANCEL), IDCANCEL);
  EXPECT_EQ(MessageBox(nullptr, "second", "Cap", MB_OKCANCEL), IDOK) << "queue empty: default";
  MessageBeep(MB_ICONHAND);
  ModalRequest r = ActionDialog();
  EXPECT_EQ(RunModal(r), IDOK);
  EXPECT_EQ(r.selected, 2);
  EXPECT_TRUE(r.checked);
  ModalRequest again = ActionDialog();
  again.selected = 1;
  EXPECT_EQ(RunModal(again), IDOK);
  EXPECT_EQ(again.selected, 1) << "queue empty: the defaults stand";
  // Uninstalled before rec goes out of scope, since the layer holds only a pointer to it.
  SetUiHandler(prev);

  ASSERT_EQ(rec.messages.size(), 2u);
  EXPECT_EQ(rec.messages[0].text, "first");
  EXPECT_EQ(rec.beeps, std::vector<UINT>{MB_ICONHAND});
  ASSERT_EQ(rec.modals.size(), 2u);
  EXPECT_EQ(rec.modals[0].dialog, "HotSyncAction");
  // The copy was stored before the answer was applied: r now holds 2, the record still 0.
  EXPECT_EQ(rec.modals[0].selected, 0) << "recorded as received";
}

TEST(UI, ConsoleModalReadsAChoiceOrTakesTheDefaults) {
  {
    // "foo" is no number and 9 is out of range, so both are refused; 3 selects index 2 and y ticks
    // the box.
    Console c("foo\n9\n3\ny\n");
    ModalRequest r = ActionDialog();
    EXPECT_EQ(c.handler.RunModal(r), IDOK);
    EXPECT_EQ(r.selected, 2);
    EXPECT_TRUE(r.checked);
    const std::string out = c.Output();
    EXPECT_NE(out.find("Change HotSync Action"), std::string::npos);
    EXPECT_NE(out.find("3) Do nothing"), std::string::npos);
    EXPECT_NE(out.find("Please answer"), std::string::npos) << "bad answers are asked again";
    // The choice first, then whether it is the default.
    EXPECT_LT(out.find("Choice 1-3"), out.find("Set as default [n]?"));
  }
  {
    // q cancels at the first question, so the y is never used and the request keeps its values.
    Console c("q\ny\n");
    ModalRequest r = ActionDialog();
    EXPECT_EQ(c.handler.RunModal(r), IDCANCEL);
    EXPECT_EQ(r.selected, 0);
    EXPECT_FALSE(r.checked);
    EXPECT_EQ(c.Output().find("Set as default"), std::string::npos) << "a cancelled dialog asks no more";
  }
  {
    // With no answer to read, the preset selection stands and counts as OK.
    Console c("");  // end of input at once
    ModalRequest r = ActionDialog();
    r.selected = 1;
    EXPECT_EQ(c.handler.RunModal(r), IDOK);
    EXPECT_EQ(r.selected, 1);
  }
  {
    // Had the 3 been read, selected would be 2 and not 0.
    Console c("3\n", false);  // no terminal: nothing is read or printed
    ModalRequest r = ActionDialog();
    EXPECT_EQ(c.handler.RunModal(r), IDOK);
    EXPECT_EQ(r.selected, 0);
    EXPECT_EQ(c.Output(), "");
  }
}

TEST(UI, PeekMessageRunsThePumpHookAndFindsNoMessage) {
  int calls = 0;
  SetPumpHook([&] { ++calls; });
  MSG msg;
  // A stale value, to show that PeekMessage clears the message even when it finds none.
  msg.message = 42;
  for (int i = 0; i < 3; ++i) {
    // The loop body never runs; each of the three passes makes one call, and so runs the hook
    // once.
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(msg.message, 0u);
  // The hook refers to a local variable, so it must be gone before the test returns.
  SetPumpHook({});
  EXPECT_FALSE(PeekMessage(nullptr, nullptr, 0, 0, PM_NOREMOVE));
}

TEST(UI, QtModeNeedsTheHostsChoiceOrTheEnvironmentAndADisplay) {
  unsetenv("QUILLET_UI");
  unsetenv("WAYLAND_DISPLAY");
  setenv("DISPLAY", ":0", 1);
  SetUiMode(UiMode::automatic);
  EXPECT_FALSE(UiUsesQt());
  setenv("QUILLET_UI", "qt", 1);
  EXPECT_TRUE(UiUsesQt());
  unsetenv("DISPLAY");
  EXPECT_FALSE(UiUsesQt()) << "no display";
  // The host's explicit choice holds even with DISPLAY unset; only the automatic mode looks for a
  // display.
  SetUiMode(UiMode::qt);
  EXPECT_TRUE(UiUsesQt());
  setenv("DISPLAY", ":0", 1);
  // The console choice wins although the environment asks for Qt and a display is set.
  SetUiMode(UiMode::console);
  EXPECT_FALSE(UiUsesQt());
  SetUiMode(UiMode::automatic);
  unsetenv("QUILLET_UI");
  unsetenv("DISPLAY");
}

}  // namespace
