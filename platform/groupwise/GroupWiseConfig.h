// GroupWiseConfig: the settings of the GroupWise stand-in's store, read by
// gwserver and gwctl alike.
//
// The settings file is $QUILLET_GROUPWISE_CONFIG, else
// ${XDG_CONFIG_HOME:-~/.config}/quillet/groupwise.conf: lines "key = value",
// blank lines and lines starting with "#" ignored. Keys:
//   store    the store: a file path, or an http(s):// calendar collection URL
//   tasks    a second collection URL for tasks (CalDAV only)
//   netrc    the credentials file (default ~/.netrc)
//   ca-file  a CA certificate bundle to trust instead of the system's
//   timeout  seconds each server request may take (default 20)
//   owner    the mailbox owner's user id (default: the login of the netrc
//            entry, else $USER)
//   allow-http  "yes" lets a plain http:// URL to a host other than this
//            machine (loopback) send the netrc password, which then
//            travels unencrypted; refused by default ("no")
// $QUILLET_GROUPWISE_STORE and $QUILLET_GROUPWISE_TASKS override the first
// two. A path of netrc or ca-file written "~/..." starts in $HOME. A missing
// file is no error; an unknown key or a bad value is reported in the warning
// (gwctl and gwserver print it on standard error) and ignored.
#pragma once

#include <string>

namespace quillet::gw {

struct GroupWiseConfig {
  std::string store;  // empty: not set
  std::string tasks;
  std::string netrc;
  std::string caFile;
  long timeoutSeconds = 20;
  std::string owner;
  bool allowHttp = false;

  // The settings of the environment; problems with the file go to *warning.
  static GroupWiseConfig FromEnvironment(std::string* warning);
  // The settings file's path.
  static std::string FilePath();
};

// Writes each line of `warning` to standard error as "PROGRAM: LINE".
void PrintWarning(const char* program, const std::string& warning);

}  // namespace quillet::gw
