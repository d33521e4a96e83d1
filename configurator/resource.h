// resource.h: the numeric ids of the settings program's dialogs, controls,
// pictures and help topics.
//
// Control ids double as the Qt object names of the controls ("1002", ...),
// so tests and the help page can find a control by the same number the
// settings dialog is built from. Nothing here allocates or fails.
#pragma once

// Application icon and pictures.
constexpr int IDR_MAINFRAME = 128;       // application icon (32x32 and 16x16)
constexpr int IDB_PRODUCT = 129;         // product picture of the settings dialog
constexpr int IDB_ABOUT = 134;           // picture that fills the About box

// Standard command ids.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int ID_APP_ABOUT = 57664;
constexpr int ID_HELP = 57670;

// Settings dialog controls.
constexpr int IDC_DAYSINPAST = 1002;
constexpr int IDC_DAYSINFUTURE = 1004;
constexpr int IDC_GWISEID = 1007;
constexpr int IDC_DAYSINFUTURENOTES = 1008;
constexpr int IDC_CALENDAR = 1014;
constexpr int IDC_TODO = 1015;
constexpr int IDC_NOTES = 1016;
constexpr int IDC_GROUPWISEMASTER = 1018;
constexpr int IDC_PILOTMASTER = 1019;
constexpr int IDC_IGNORE = 1020;
constexpr int IDC_ADD = 1021;
constexpr int IDC_NOTIFY = 1022;
constexpr int IDC_STARTHOUR = 1026;
constexpr int IDC_UNTIMEDSTART = 1033;
constexpr int IDC_DAYSINPASTTODO = 2003;
constexpr int IDC_DAYSINFUTURETODO = 2005;
constexpr int IDC_DAYSINPASTNOTES = 2006;
constexpr int IDC_LANGUAGE = 2025;

// Help topic the "&Help" button opens.
constexpr int IDH_SETTINGS = 100;
