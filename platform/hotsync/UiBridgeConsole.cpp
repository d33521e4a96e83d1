// Stand-in for UiBridge.cpp while the Windows UI service is not built: no
// pump hook, and --gui is refused.
#include "platform/hotsync/UiBridge.h"

#include <cstdio>
#include <cstdlib>

namespace quillet::hotsync {

void StartUi(bool gui, int&, char**) {
  if (gui) {
    std::fprintf(stderr, "hotsync: --gui needs the UI service, which this build lacks\n");
    std::exit(2);
  }
}

void StopUi() {}

}  // namespace quillet::hotsync
