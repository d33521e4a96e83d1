/*
 * Checks one command text from left to right in a single pass and splits it into a name and its
 * parameters. Command reads the frame and the separators, Parameter reads one parameter, and both
 * move the shared position i_ forward. A mismatch ends the parse at once, and what was collected
 * so far is dropped.
 */
#include "platform/groupwise/TokenCommand.h"

namespace quillet::gw {

namespace {

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

class Parser {
 public:
  explicit Parser(std::string_view t) : t_(t) {}

  std::optional<TokenCommand> Command() {
    TokenCommand c;
    SkipBlanks();
    if (!Word(&c.name)) return std::nullopt;
    SkipBlanks();
    if (!Eat('(')) return std::nullopt;
    SkipBlanks();
    // Handled apart, since the loop would read () as one empty parameter.
    if (!Eat(')')) {
      for (;;) {
        Param p;
        if (!Parameter(&p)) return std::nullopt;
        c.params.push_back(std::move(p));
        if (Eat(';')) continue;
        if (Eat(')')) break;
        return std::nullopt;
      }
    }
    SkipBlanks();
    if (i_ != t_.size()) return std::nullopt;
    return c;
  }

 private:
  bool Parameter(Param* p) {
    SkipBlanks();
    if (i_ >= t_.size()) return false;
    char c = t_[i_];
    // The separator stays for Command to eat, so (1;) gives two parameters, the second empty.
    if (c == ';' || c == ')') {
      p->kind = Param::Kind::kEmpty;
      return true;
    }
    if (c == '"') {
      ++i_;
      for (;;) {
        if (i_ >= t_.size()) return false;  // unterminated
        // In "a""b" the middle pair adds one quote, giving a"b; the last quote has none after it
        // and ends the text.
        if (t_[i_] == '"') {
          if (i_ + 1 < t_.size() && t_[i_ + 1] == '"') {
            p->text.push_back('"');
            i_ += 2;
            continue;
          }
          ++i_;
          break;
        }
        p->text.push_back(t_[i_++]);
      }
      p->kind = Param::Kind::kQuoted;
    } else if (IsDigit(c) || c == '-') {
      if (c == '-') p->text.push_back(t_[i_++]);
      // A lone minus is refused. The digits stay text, so no range is checked here.
      if (i_ >= t_.size() || !IsDigit(t_[i_])) return false;
      while (i_ < t_.size() && IsDigit(t_[i_])) p->text.push_back(t_[i_++]);
      p->kind = Param::Kind::kNumber;
    } else if (IsLetter(c)) {
      if (!Word(&p->text) || !Eat('!')) return false;
      p->kind = Param::Kind::kToken;
    } else {
      return false;
    }
    SkipBlanks();
    // Only looks at the separator; Command takes it and decides whether another parameter follows.
    return i_ < t_.size() && (t_[i_] == ';' || t_[i_] == ')');
  }

  bool Word(std::string* out) {
    if (i_ >= t_.size() || !IsLetter(t_[i_])) return false;
    while (i_ < t_.size() && (IsLetter(t_[i_]) || IsDigit(t_[i_]))) out->push_back(t_[i_++]);
    return true;
  }
  bool Eat(char c) {
    if (i_ < t_.size() && t_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  void SkipBlanks() {
    while (i_ < t_.size() && IsBlank(t_[i_])) ++i_;
  }

  std::string_view t_;
  size_t i_ = 0;
};

}  // namespace

std::optional<TokenCommand> ParseTokenCommand(std::string_view text) { return Parser(text).Command(); }

std::string QuoteParam(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    out.push_back(c);
    if (c == '"') out.push_back('"');
  }
  out.push_back('"');
  return out;
}

}  // namespace quillet::gw
