// dastrin: multi-centre GRIB edition 1 output to a packed data file of many
// time periods.
#include "common/run.h"
#include "dastrin_run.h"

int main(int argc, char** argv) { return common::run_program(argc, argv, multicentre::convert); }
