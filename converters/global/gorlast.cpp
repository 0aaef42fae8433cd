// gorlast: one-degree AVN model GRIB to a packed data file on an extract, polar
// or global grid ("CFG_AVN", "AVNTIME", "DATA.AVN").
#include "builds.h"

int main(int argc, char** argv) { return global::run_global(global::gorlast, argc, argv); }
