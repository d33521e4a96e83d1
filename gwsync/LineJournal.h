// LineJournal: a small journal beside a data file, for what must outlast a
// cut between two writes of that file.
//
// The journal is a file of lines, each ended by a line feed. An append is on
// the disk before it returns (the platform's file layer), so a line that is
// there was written whole before whatever it records was done; a line that
// only needs to be there before the next file is written (AppendLater)
// reaches the disk with that write, or with the next Append. Reading gives
// the whole lines only: a last line without its line feed is an append that
// was cut, and is left out (and said so). Settling rewrites the journal with
// the lines still needed, through the file layer's atomic replace, or
// removes it when none are. What a line means is the caller's business.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace gwsync {

class LineJournal {
 public:
  explicit LineJournal(std::string path) : path_(std::move(path)) {}
  const std::string& Path() const { return path_; }

  // Appends `line` and its line feed; false when the line holds a line break
  // or could not be written whole.
  bool Append(std::string_view line) const;
  // The same, on the disk only by the next file replace (or Append) of the
  // process.
  bool AppendLater(std::string_view line) const;

  struct Contents {
    std::vector<std::string> lines;  // the whole lines, in order, without their line feeds
    bool cutShort = false;           // the last line had no line feed and is left out
    int error = 0;                   // errno of the read: 0, or ENOENT when there is no journal
  };
  Contents Read() const;
  // The lines of a journal's bytes.
  static Contents Split(std::string_view bytes);

  // Keeps only `lines` (each without its line feed); removes the journal when
  // there are none. False when it could not be rewritten or removed.
  bool Settle(const std::vector<std::string>& lines) const;

 private:
  std::string path_;
};

}  // namespace gwsync
