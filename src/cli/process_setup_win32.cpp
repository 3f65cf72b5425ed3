#include "cli/cli.h"

namespace orvo::cli {

bool prepare_process(CliEnv& env) {
    process_console();  // standard output and error in binary mode first
    (void)env;
    return true;
}

}  // namespace orvo::cli
