/*
 * Takes a stored note apart and puts it back together with a new text or a new identifier.
 * SplitNote alone decides whether a note carries an identifier, and both Replace functions build
 * on its answer, so they agree on where the user text begins.
 */
#include "tasklink/NoteIdentifier.h"

namespace tasklink {

bool HasIdentifierForm(std::string_view id) {
  // Read as unsigned, so bytes from 0x80 up pass. An empty id passes too: "<<~" LF "milk" splits
  // into hasId true, an empty id and the text "milk".
  for (unsigned char c : id) {
    if (c <= 0x20 || c == 0x7F) return false;
  }
  return true;
}

namespace {

// Length of the line break at `pos` (CR LF 2, LF 1, else 0).
size_t LineBreakAt(std::string_view s, size_t pos) {
  if (pos + 1 < s.size() && s[pos] == '\r' && s[pos + 1] == '\n') return 2;
  if (pos < s.size() && s[pos] == '\n') return 1;
  return 0;
}

}  // namespace

NoteParts SplitNote(std::string_view note) {
  NoteParts parts;
  const size_t p = note.find(kNoteMarker);
  if (p == std::string_view::npos) {
    parts.text = std::string(note);
    return parts;
  }
  const std::string_view id = note.substr(0, p);
  const size_t after = p + kNoteMarker.size();
  const size_t brk = LineBreakAt(note, after);
  if (brk == 0 || !HasIdentifierForm(id)) {
    parts.text = std::string(note);
    return parts;
  }
  parts.hasId = true;
  parts.id = std::string(id);
  parts.markerPos = p;
  const size_t start = after + brk;
  if (start < note.size()) parts.text = std::string(note.substr(start));
  return parts;
}

std::string ReplaceNoteText(std::string_view note, std::string_view text) {
  const NoteParts parts = SplitNote(note);
  if (!parts.hasId) return std::string(text);
  // The head is copied as stored, but the break after it becomes a bare LF even where the note had
  // CR LF.
  std::string out(note.substr(0, parts.markerPos + kNoteMarker.size()));
  out += '\n';
  out += text;
  return out;
}

std::string ReplaceNoteId(std::string_view note, std::string_view id) {
  const NoteParts parts = SplitNote(note);
  std::string out(id);
  out += kNoteMarker;
  out += '\n';
  out += parts.text;
  return out;
}

}  // namespace tasklink
