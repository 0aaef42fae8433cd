// morvast: MEDS binary data (several times, surface and standard pressure
// levels) with its terrain to a packed data file, one period per time.
#include "common/run.h"
#include "morvast.h"

int main(int argc, char** argv) { return common::run_program(argc, argv, nongrib::morvast::convert); }
