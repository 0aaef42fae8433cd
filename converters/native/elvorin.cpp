// elvorin: rotated E-grid model output to a Lambert conformal packed data file.
#include "elvorin.h"

int main(int argc, char** argv) { return native::run_native(native::elvorin::program(), argc, argv); }
