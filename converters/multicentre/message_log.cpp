// dastrin's log file.
#include "message_log.h"

#include <memory>

#include "platform/units.h"

namespace multicentre {

void open_log() {
    auto file = platform::TextFile::open(kLogFile, platform::TextFile::Mode::Write);
    if (!file) throw platform::Stop::plain(1).line("Unable to open the log file: ", kLogFile);
    platform::units().attach(kLogUnit, std::move(file));
}

void log_text(const std::string& line) {
    if (auto* file = platform::units().get<platform::TextFile>(kLogUnit)) file->write_line(line);
}

platform::Stop logged(platform::Stop stop) {
    for (const std::string& line : stop.lines()) log_text(line);
    return stop;
}

}  // namespace multicentre
