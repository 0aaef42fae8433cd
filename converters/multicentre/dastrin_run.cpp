// dastrin's run.
#include "dastrin_run.h"

#include <filesystem>

#include "analysis.h"
#include "calendar/calendar.h"
#include "message_log.h"
#include "output_grid.h"
#include "platform/process.h"
#include "platform/units.h"

namespace multicentre {

using platform::Stop;

Run::Run(Options options) : options_(std::move(options)), out_(kDataUnit, kDataFile) {}

Run::~Run() = default;

void Run::start() {
    calendar::tminit();
    open_log();
    for (const std::string& line : command_log_lines(options_)) log_text(line);
}

void Run::read_inputs() {
    if (options_.reuse == 1 && platform::file_exists(kSavedAnalysisFile)) {
        setprog(md_);
        reloaded_ = true;
    }
    FileAnalysis analysis(md_, options_);
    for (std::size_t i = 0; i < options_.files.size(); ++i) {
        const FileSlot& slot = options_.files[i];
        auto input = platform::file_exists(slot.name) ? std::make_unique<GribInput>(slot.name) : nullptr;
        if (!input || !input->is_open()) {
            platform::say("File not found:", slot.name);
            log("File not found:", slot.name);
            throw Stop::numbered(101);
        }
        log("Opened file: ", slot.name.substr(0, 40));
        log_rule(53);
        if (!reloaded_) analysis.analyze(*input, slot.type, i + 1 == options_.files.size());
        inputs_.push_back(std::move(input));
    }
}

void Run::set_up_output() { setgrid(md_, options_, out_); }

bool Run::input_damaged() const {
    for (const auto& input : inputs_) {
        if (input->damaged()) return true;
    }
    return false;
}

int Run::end_after_set_up() {
    const std::string line = "Output set up in CFG_PKD; this version converts no time period yet: no period written";
    log(line);
    platform::say(line);
    platform::units().close(kDataUnit);
    if (out_.is_new()) {
        std::error_code ignored;
        std::filesystem::remove(kDataFile, ignored);
    }
    return 1;
}

int convert(const std::vector<std::string>& arguments) {
    Run run(command(arguments));
    run.start();
    run.read_inputs();
    run.set_up_output();
    return run.end_after_set_up();
}

}  // namespace multicentre
