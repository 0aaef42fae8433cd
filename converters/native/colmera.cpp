// colmera: rotated B-grid model output to a Lambert conformal packed data file.
#include "colmera.h"

int main(int argc, char** argv) { return native::run_native(native::colmera::program(), argc, argv); }
