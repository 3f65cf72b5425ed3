// The real machine needs no preparing.
#include "app/startup.h"

namespace orvo::app {

Result<void, std::string> prepare_machine() { return {}; }

}  // namespace orvo::app
