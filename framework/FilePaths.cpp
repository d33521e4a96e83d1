#include "framework/FilePaths.h"

std::string ReplaceExtension(std::string_view path, std::string_view extension) {
  const size_t sep = path.find_last_of("/\\");
  const size_t nameStart = sep == std::string_view::npos ? 0 : sep + 1;
  const size_t dot = path.rfind('.');
  std::string out;
  // A dot counts only inside the file name, and not as its first character
  // (".hidden" is a name, not an extension).
  if (dot != std::string_view::npos && dot > nameStart) {
    out.assign(path.substr(0, dot));
  } else {
    out.assign(path);
  }
  out.append(extension);
  return out;
}
