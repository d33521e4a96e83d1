/*
 * Reads the listings with one forward scan over a shared cursor: ParseListing cuts the text at
 * newlines, ParseObject walks the members of one line, and ReadString or ReadRaw takes each value
 * and moves the cursor to its end. Text that breaks off ends the walk early, and the members read
 * so far are returned.
 */
#include "tests/support/Listing.h"

namespace quillet::testing {

namespace {

// Reads a JSON string starting at text[i] == '"'; leaves i after its end.
std::string ReadString(std::string_view text, size_t& i) {
  std::string value;
  for (++i; i < text.size() && text[i] != '"'; ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      value += text[i];
      continue;
    }
    const char c = text[++i];
    if (c == 'u' && i + 4 < text.size()) {
      // palmdb and gwctl escape only control characters this way.
      value += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 4)), nullptr, 16));
      i += 4;
    } else {
      value += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
    }
  }
  if (i < text.size()) ++i;
  return value;
}

// Reads any other value up to the ',' or '}' that ends it at depth 0.
std::string ReadRaw(std::string_view text, size_t& i) {
  std::string value;
  int depth = 0;
  bool quoted = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '\\' && i + 1 < text.size()) value += text[i++];
      else if (c == '"') quoted = false;
    } else if (c == '"') {
      quoted = true;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if (depth > 0 && (c == ']' || c == '}')) {
      --depth;
    } else if (depth == 0 && (c == ',' || c == '}' || c == ']')) {
      // A comma or bracket at depth 0 belongs to the enclosing object, so it is left unread for
      // ParseObject. In [1,2], "b" the first comma is at depth 1 and is kept.
      break;
    }
    value += c;
  }
  while (!value.empty() && value.back() == ' ') value.pop_back();
  return value;
}

}  // namespace

JsonObject ParseObject(std::string_view text) {
  JsonObject o;
  size_t i = text.find('{');
  if (i == std::string_view::npos) return o;
  ++i;
  while (i < text.size()) {
    const size_t k = text.find('"', i);
    if (k == std::string_view::npos) break;
    size_t at = k;
    std::string key = ReadString(text, at);
    i = text.find(':', at);
    if (i == std::string_view::npos) break;
    ++i;
    while (i < text.size() && text[i] == ' ') ++i;
    std::string value = i < text.size() && text[i] == '"' ? ReadString(text, i) : ReadRaw(text, i);
    o.emplace_back(std::move(key), std::move(value));
    while (i < text.size() && text[i] == ' ') ++i;
    // Only a comma leads to another member, so the closing brace, and the comma that may follow
    // it, end the object.
    if (i >= text.size() || text[i] != ',') break;
    ++i;
  }
  return o;
}

std::vector<JsonObject> ParseListing(std::string_view json) {
  std::vector<JsonObject> out;
  size_t start = 0;
  while (start < json.size()) {
    size_t end = json.find('\n', start);
    if (end == std::string_view::npos) end = json.size();
    const std::string_view line = json.substr(start, end - start);
    // Lines holding just the array's own brackets have no '{' and are skipped.
    if (line.find('{') != std::string_view::npos) out.push_back(ParseObject(line));
    start = end + 1;
  }
  return out;
}

std::string Field(const JsonObject& o, std::string_view key, std::string otherwise) {
  // With a repeated key the first member wins.
  for (const auto& [k, v] : o)
    if (k == key) return v;
  return otherwise;
}

std::vector<std::string> ParseStringArray(std::string_view text) {
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size();) {
    // ReadString itself moves i past the closing quote, so only the other branch has to step.
    if (text[i] == '"') out.push_back(ReadString(text, i));
    else ++i;
  }
  return out;
}

}  // namespace quillet::testing
