#include "opsys/opsys.h"

// VEXO_HOST_KIND and VEXO_HOST_NAME come from the build (see CMakeLists.txt).
namespace opsys {

OpSys Current() { return OpSys(static_cast<opSysEnum>(VEXO_HOST_KIND), VEXO_HOST_NAME); }

}  // namespace opsys
