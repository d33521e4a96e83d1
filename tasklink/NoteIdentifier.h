// NoteIdentifier: the GroupWise identifier a to-do item carries in its note.
//
// A handheld To Do record has no field for a foreign key, so the conduit keeps
// the GroupWise message id of a task at the start of the item's note, ended by
// the marker "<<~" and a line break, and the user's own text after it:
//
//     <message id> "<<~" LF <user text>        (as the conduit writes it)
//     <message id> "<<~" CR LF <user text>     (after a trip to the handheld)
//
// Only the first marker counts; later ones belong to the user text. A note
// without a marker has no identifier and is all user text.
//
// A user can type the marker into a note on the handheld. So that such a note
// is not taken for one the conduit wrote, a note carries an identifier only in
// the one shape the conduit writes: the identifier, the marker, a line break
// (LF, or CR LF after a trip to the handheld). The text before the marker
// must also have the form of an identifier: no blank and no control character
// (message ids never hold one, typed prose almost always does). A note whose
// first marker is not in that shape ("x<<~y", "x<<~" at its end) has no
// identifier: all of it, marker included, is user text, and storing an
// identifier puts one in front of it without losing a character.
//
// Pure text functions; the monitor's note operations trace and store.
#pragma once

#include <string>
#include <string_view>

namespace tasklink {

inline constexpr std::string_view kNoteMarker = "<<~";

struct NoteParts {
  bool hasId = false;   // the note carries an identifier (and its marker)
  std::string id;       // the identifier, empty when none
  std::string text;     // the user text
  size_t markerPos = 0; // where the marker starts, when hasId
};

// True when `id` may stand before the marker: no blank, no control byte.
bool HasIdentifierForm(std::string_view id);

// Splits a stored note into identifier and user text. The user text starts
// after the marker and one line break (CR LF or LF) when there is one.
NoteParts SplitNote(std::string_view note);

// The note with its user text replaced, identifier kept (none when it had none).
std::string ReplaceNoteText(std::string_view note, std::string_view text);

// The note with `id` as its identifier in front of the note's user text;
// an identifier the note held before is replaced.
std::string ReplaceNoteId(std::string_view note, std::string_view id);

}  // namespace tasklink
