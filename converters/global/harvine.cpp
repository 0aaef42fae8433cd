// harvine: 2.5-degree reanalysis GRIB to a packed data file on a 100 by 100
// grid centred on a given point ("CFG_NCR", "NCRTIME", "DATA.NCR").
#include "builds.h"

int main(int argc, char** argv) { return global::run_extract(global::harvine, argc, argv); }
