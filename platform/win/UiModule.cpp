#include "platform/win/UiModule.h"

#include <dlfcn.h>

#include <string>

namespace quillet::win {

void* UiModuleSymbol(const void* anchor, const char* module, const char* symbol) {
  Dl_info info{};
  if (::dladdr(anchor, &info) == 0 || info.dli_fname == nullptr) return nullptr;
  std::string path = info.dli_fname;
  const auto slash = path.rfind('/');
  path = (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/" + module;
  // Kept loaded for the life of the process, as the toolkit expects.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  return handle ? ::dlsym(handle, symbol) : nullptr;
}

}  // namespace quillet::win
