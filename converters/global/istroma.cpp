// istroma: one-degree global model GRIB to a packed data file on a 129 by
// 129 grid centred on a given point ("CFG_AVN", "AVNTIME", "DATA.AVN").
#include "builds.h"

int main(int argc, char** argv) { return global::run_extract(global::istroma, argc, argv); }
