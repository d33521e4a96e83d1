// lantrix32: the bridge library's application object. It has nothing of its
// own but the start and end traces of the library.
#pragma once

class CLantrix32App {
 public:
  void InitInstance();
  void ExitInstance();
};
