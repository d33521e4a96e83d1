// TokenCommand: the parser of the token-command language.
//
//   command   := name '(' [ param { ';' param } ] ')'
//   name      := letter { letter | digit }
//   param     := empty | number | token | quoted      (blanks around it allowed)
//   number    := [ '-' ] digit { digit }
//   token     := letter { letter | digit } '!'         e.g. Subject!, Yes!
//   quoted    := '"' { any character but '"' | '""' } '"'
//
// Inside quotes a doubled quote stands for one quote and nothing else is
// special: semicolons, parentheses and line breaks are text. "()" has no
// parameters, "(;x)" two, the first empty. Nothing but blanks may follow the
// closing parenthesis: one text is one command.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::gw {

struct Param {
  enum class Kind { kEmpty, kNumber, kToken, kQuoted };
  Kind kind = Kind::kEmpty;
  std::string text;  // the token without its '!', the unquoted text, the digits
};

struct TokenCommand {
  std::string name;
  std::vector<Param> params;
};

// nullopt for anything that is not exactly one well-formed command.
std::optional<TokenCommand> ParseTokenCommand(std::string_view text);

// The quoted form of a text: quotes around it, each quote inside doubled.
std::string QuoteParam(std::string_view text);

}  // namespace quillet::gw
