// Program start and end shared by every converter.
#include "run.h"

#include "grib/grib.h"
#include "packed/packed.h"
#include "platform/units.h"

namespace common {

void start_run() {
    platform::units().close_all();
    packed::reset_run_state();
    grib::reset_run_state();
}

int run_program(int argc, char** argv, const platform::ProgramBody& body) {
    return platform::run_main(argc, argv, [&](const std::vector<std::string>& arguments) {
        start_run();
        return body(arguments);
    });
}

}  // namespace common
