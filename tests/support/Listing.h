// Listing: the `--json` listings of palmdb and gwctl, read back.
//
// Both programs print a JSON array with one object a line. ParseListing
// turns each line that holds an object into a JsonObject: its members in the
// order written, string values unescaped, every other value (numbers, null,
// true, false, nested arrays and objects) kept as the text it was written
// as. ParseObject reads one object text, so a nested object (a Date Book
// repeat rule) can be read the same way. This is a reader for those two
// programs' output, not a general JSON parser.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillet::testing {

using JsonObject = std::vector<std::pair<std::string, std::string>>;

std::vector<JsonObject> ParseListing(std::string_view json);
JsonObject ParseObject(std::string_view text);

// The value of `key`, or `otherwise` when the object has no such member.
std::string Field(const JsonObject& o, std::string_view key, std::string otherwise = {});
// The string members of a JSON array text such as ["a", "b"].
std::vector<std::string> ParseStringArray(std::string_view text);

}  // namespace quillet::testing
