// brivant: rotated E-grid model output to a Lambert conformal packed data file.
#include "brivant.h"

int main(int argc, char** argv) { return native::run_native(native::brivant::program(), argc, argv); }
