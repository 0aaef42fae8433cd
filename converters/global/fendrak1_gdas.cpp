// fendrak1_gdas: one-degree GDAS GRIB (soil moisture with its bit map) to a packed data
// file on an extract, polar or global grid ("CFG_GFS", "GFSTIME", "DATA.GDAS").
#include "builds.h"

int main(int argc, char** argv) { return global::run_global(global::fendrak1_gdas, argc, argv); }
