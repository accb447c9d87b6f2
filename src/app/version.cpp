#include "app/version.h"

namespace app {

// VEXO_VERSION comes from the build (CMakeLists.txt), for this file alone.
std::string_view VersionText() { return VEXO_VERSION; }

}  // namespace app
