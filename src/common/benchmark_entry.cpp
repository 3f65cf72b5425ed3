// The main of a benchmark program that needs no set-up of its own.
#include "common/benchmark_main.h"

int main(int argc, char** argv) { return orvo::bench::run_benchmarks(argc, argv); }
