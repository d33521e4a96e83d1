// GWCommand: CGWCommand, the one class through which the conduits send
// GroupWise token commands to the GroupWise command server.
//
// A conduit constructs a CGWCommand (on its own stack) for one run of
// commands; the constructor joins COM and starts the server, each
// ExecuteCommand sends one command text (Windows-1252) and leaves its result
// in the public members, and the destructor drops the server and leaves
// COM. m_ResultValue and m_ResultText are defined after the first
// ExecuteCommand: a number answer sets m_ResultValue (-10: GroupWise failed
// the command), a text answer sets m_ResultText and leaves m_ResultValue 0,
// a flag answer sets m_ResultValue to -1 (true) or 0. m_ResultType records
// the kind of the last typed answer (129 flag, 133 number, 136 text).
//
// Failing COM steps are reported to the user in a message box (caption
// "LANTRIX32") and the run goes on; a command that reaches no server (none
// was started, or it died or stopped answering) or whose call fails leaves
// an empty text and the number -10, as a command GroupWise failed, so that
// no caller mistakes it for an empty answer. Every step is traced to
// C:\LANTRIX.TXT.
//
// Every text a conduit places inside a quoted command parameter must first
// go through GWEscapeText, so that no text can end its parameter early or
// add a parameter or a command.
#pragma once

#include "platform/win/String.h"
#include "platform/win/WinDef.h"
#include "platform/win/com/Dispatch.h"

inline constexpr LONG GW_RESULT_FLAG = 129;
inline constexpr LONG GW_RESULT_NUMBER = 133;
inline constexpr LONG GW_RESULT_TEXT = 136;
inline constexpr LONG GW_COMMAND_FAILED = -10;

class QUILLET_EXPORT CGWCommand {
 public:
  CGWCommand();
  ~CGWCommand();
  CGWCommand(const CGWCommand&) = delete;
  CGWCommand& operator=(const CGWCommand&) = delete;

  void ExecuteCommand(const char* command);

  // Shows the conflicts the user has to resolve in GroupWise (a list the
  // caller owns and keeps) in a modal dialog; 1 after OK, 2 after Cancel,
  // -1 when the dialog cannot be shown. Uses nothing of the command object.
  // Defined with the dialog itself, in ConflictDlg.cpp.
  int DisplayConflictsDialog(HWND parent, CStringList* conflicts);

  CComPtr<IDispatch> m_Dispatch;
  DISPID m_DispId;
  LONG m_ResultType;
  CString m_ResultText;
  LONG m_ResultValue;

 private:
  int CheckForErrors(HRESULT code, const char* what);
};

// The text with every double quote doubled: what goes between the quotes of
// a quoted token-command parameter.
QUILLET_EXPORT CString GWEscapeText(const char* text);
