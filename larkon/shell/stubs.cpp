#include "larkon/shell/stubs.h"

namespace larkon {

void RegisterLauncher(BOOL) {}

}  // namespace larkon
