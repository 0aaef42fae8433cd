// kaltrim: one time of latitude-longitude model output described by a GrADS
// control file, with its flat binary data, to a packed data file.
#include "common/run.h"
#include "kaltrim_input.h"

int main(int argc, char** argv) { return common::run_program(argc, argv, nongrib::kaltrim::convert); }
