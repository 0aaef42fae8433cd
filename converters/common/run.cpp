// Program start and end shared by every converter.
#include "run.h"

#include "grib/grib.h"
#include "packed/packed_state.h"
#include "platform/units.h"

namespace common {

void start_run() {
    platform::units().close_all();
    packed::output().reset();
    grib::reset_run_state();
}

int run_program(int argc, char** argv, const platform::ProgramBody& body) {
    return platform::run_main(argc, argv, [&](const std::vector<std::string>& arguments) {
        start_run();
        return body(arguments);
    });
}

bool write_lines(const std::string& path, const std::vector<std::string>& lines) {
    auto file = platform::TextFile::open(path, platform::TextFile::Mode::Write);
    if (!file) return false;
    bool ok = true;
    for (const std::string& line : lines) ok = file->write_line(line) && ok;
    return file->close() && ok;
}

}  // namespace common
