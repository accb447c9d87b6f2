#include <windows.h>

#include "setup.h"

namespace vexo {

void prepareProcess() {
  // Champion names and paths are UTF-8 ("Kai'Sa" is plain, but a user folder
  // may not be): let the console show them as such.
  SetConsoleOutputCP(CP_UTF8);
}

}  // namespace vexo
