// fendrak1: one-degree global model GRIB to a packed data file on an extract,
// polar or global grid ("CFG_GFS", "GFSTIME", "DATA.GFS").
#include "builds.h"

int main(int argc, char** argv) { return global::run_global(global::fendrak1, argc, argv); }
