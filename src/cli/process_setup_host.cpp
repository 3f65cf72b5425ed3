#include "cli/cli.h"

namespace orvo::cli {

void prepare_process(CliEnv& env) { (void)env; }

}  // namespace orvo::cli
