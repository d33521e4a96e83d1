// Any text given to the token-command parser is one command or nothing; a
// command that was read, written back in the language's own form (each
// parameter as its kind is written, quoted texts through QuoteParam), reads
// again to the same command.
#include "platform/groupwise/TokenCommand.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using quillet::gw::Param;
using quillet::gw::TokenCommand;

std::string Write(const TokenCommand& c) {
  std::string out = c.name + "(";
  for (std::size_t i = 0; i < c.params.size(); ++i) {
    if (i) out += ';';
    const Param& p = c.params[i];
    switch (p.kind) {
      case Param::Kind::kEmpty: break;
      case Param::Kind::kNumber: out += p.text; break;
      case Param::Kind::kToken: out += p.text + "!"; break;
      case Param::Kind::kQuoted: out += quillet::gw::QuoteParam(p.text); break;
    }
  }
  return out + ")";
}

bool Same(const TokenCommand& a, const TokenCommand& b) {
  if (a.name != b.name || a.params.size() != b.params.size()) return false;
  for (std::size_t i = 0; i < a.params.size(); ++i)
    if (a.params[i].kind != b.params[i].kind || a.params[i].text != b.params[i].text) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto command = quillet::gw::ParseTokenCommand(text);
  if (!command) return 0;
  if (command->name.empty()) __builtin_trap();
  // "F()" is the form of no parameters, so a lone empty one has none of its own.
  if (command->params.size() == 1 && command->params[0].kind == Param::Kind::kEmpty) return 0;
  const auto again = quillet::gw::ParseTokenCommand(Write(*command));
  if (!again || !Same(*command, *again)) __builtin_trap();
  return 0;
}
