// The run every benchmark program ends with: what BENCHMARK_MAIN does, but
// a benchmark that could not run or failed (SkipWithError, shown as
// "ERROR OCCURRED" in the table) ends the program non-zero, so a script
// reading the exit code sees it.
#pragma once

namespace orvo::bench {

// Runs the benchmarks the command line selects. 0 when every one ran to its
// end; 1 when an argument is not known, the filter matches no benchmark, or
// a benchmark ended with an error.
int run_benchmarks(int argc, char** argv);

}  // namespace orvo::bench
