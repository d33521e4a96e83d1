/*
 * Turns the caller's conflict texts into sorted display lines and runs the dialog over them. Lines
 * builds and sorts the lines afresh at each call and keeps beside each the index of its text in
 * the caller's list, which TextAt takes back to the full text. DoModal tries the Qt widgets first
 * and falls back to the UI service's modal hook; both get the lines converted from Windows-1252 to
 * UTF-8.
 */
#include "LANTRIX32/ConflictDlg.h"

#include <algorithm>
#include <cctype>

#include "LANTRIX32/ConflictDlgQt.h"
#include "platform/win/CodePage.h"
#include "platform/win/UI.h"

namespace {

constexpr int kLabelLength = 14;  // "Appointment: " and a tab

std::string Folded(const std::string& s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

CString CConflictDlg::DisplayLine(const CString& text) {
  const std::string t = text.str();
  const std::string r = t.size() > kLabelLength ? t.substr(kLabelLength) : std::string();
  std::string a, b;
  const std::size_t first = r.find('\n');
  if (first != std::string::npos) {
    a = r.substr(0, first);
    // The date needs a line feed after it: behind the label, "Lunch\nMon 9:00\nmore" gives "Mon
    // 9:00", a tab and "Lunch", but without the second line feed b stays empty and the line is a
    // tab and "Lunch".
    const std::size_t second = r.find('\n', first + 1);
    if (second != std::string::npos) b = r.substr(first + 1, second - first - 1);
  }
  return CString(b + "\t" + a);
}

const CString* CConflictDlg::TextAt(int index) const {
  if (!m_Conflicts || index < 0) return nullptr;
  POSITION pos = m_Conflicts->FindIndex(index);
  return pos ? &m_Conflicts->GetAt(pos) : nullptr;
}

std::vector<std::pair<CString, int>> CConflictDlg::Lines() const {
  std::vector<std::pair<CString, int>> lines;
  if (m_Conflicts) {
    int index = 0;
    for (POSITION pos = m_Conflicts->GetHeadPosition(); pos;) lines.emplace_back(DisplayLine(m_Conflicts->GetNext(pos)), index++);
  }
  // Lines that differ only in letter case are ordered by their bytes, and identical lines keep the
  // order of the caller's list.
  std::stable_sort(lines.begin(), lines.end(), [](const auto& x, const auto& y) {
    const std::string fx = Folded(x.first.str()), fy = Folded(y.first.str());
    return fx != fy ? fx < fy : x.first.str() < y.first.str();
  });
  return lines;
}

void CConflictDlg::OnDoubleClick(int line, HWND owner) const {
  // The line number fits this rebuilt list only while the caller's list is unchanged since the
  // lines were shown.
  const auto lines = Lines();
  if (line < 0 || line >= static_cast<int>(lines.size())) return;
  if (const CString* text = TextAt(lines[static_cast<std::size_t>(line)].second))
    MessageBox(owner, text->GetString(), kDetailsCaption, MB_OK);
}

int CConflictDlg::DoModal() {
  const auto lines = Lines();
  if (quillet::win::UiUsesQt()) {
    std::vector<std::string> shown, texts;
    for (const auto& [line, index] : lines) {
      shown.push_back(quillet::win::Cp1252ToUtf8(line.str()));
      const CString* text = TextAt(index);
      texts.push_back(quillet::win::Cp1252ToUtf8(text ? text->str() : std::string()));
    }
    int result = IDCANCEL;
    if (quillet::lantrix::RunConflictDialogQt(kTitle, shown, texts, result)) return result;
  }
  quillet::win::ModalRequest request;
  request.dialog = "ConflictDlg";
  request.title = kTitle;
  for (const auto& [line, index] : lines) request.lines.push_back(quillet::win::Cp1252ToUtf8(line.str()));
  request.result = IDOK;  // the default button
  quillet::win::RunModal(request);
  return request.result == IDOK ? IDOK : IDCANCEL;
}

int DisplayConflictsDialog(HWND parent, CStringList* conflicts) {
  CConflictDlg dialog(parent);
  dialog.SetConflicts(conflicts);
  return dialog.DoModal();
}
