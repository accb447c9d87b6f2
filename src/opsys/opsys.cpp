#include "opsys/opsys.h"

// VEXO_HOST_KIND (windows, mac or none) and VEXO_HOST_NAME come from the
// build (see CMakeLists.txt).
namespace opsys {

OpSys Current() { return OpSys(VEXO_HOST_KIND, VEXO_HOST_NAME); }

}  // namespace opsys
