#include "base/version.h"

// Generated in the build folder: only this file is built again when the
// version changes.
#include "vexo_version.h"

namespace base {

std::string_view Version() { return VEXO_VERSION; }

}  // namespace base
