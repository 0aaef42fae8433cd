#include "dastrin_test.h"

#include <algorithm>
#include <cctype>

#include "common/run.h"
#include "platform/units.h"

namespace dastrintest {

void DastrinTest::SetUp() { common::start_run(); }

void DastrinTest::TearDown() { common::start_run(); }

void DastrinTest::copy(const std::string& name) const {
    pkdtest::write_file(dir.file(name), pkdtest::read_file(kFixtures + name));
}

Outcome DastrinTest::run(const std::vector<std::string>& arguments) const {
    Outcome outcome;
    common::start_run();
    try {
        outcome.status = multicentre::convert(arguments);
    } catch (const platform::Stop& stop) {
        outcome.stop = stop;
        outcome.status = stop.code();
    }
    platform::units().close_all();
    return outcome;
}

std::unique_ptr<multicentre::Run> DastrinTest::set_up(const std::vector<std::string>& arguments) const {
    common::start_run();
    auto run = std::make_unique<multicentre::Run>(multicentre::command(arguments));
    run->start();
    run->read_inputs();
    run->set_up_output();
    return run;
}

std::vector<std::string> DastrinTest::lines(const std::string& name) const {
    platform::units().close_all();
    return pkdtest::read_lines(dir.file(name));
}

std::string test_name(const std::string& text) {
    std::string name;
    for (char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
    }
    return name;
}

std::int64_t longest_message(const std::string& bytes) {
    std::int64_t longest = 0;
    for (std::size_t at = 0; at + 8 <= bytes.size();) {
        const auto octet = [&](std::size_t k) { return static_cast<std::int64_t>(static_cast<unsigned char>(bytes[at + k])); };
        const std::int64_t length = octet(4) << 16 | octet(5) << 8 | octet(6);
        if (length < 8) break;
        longest = std::max(longest, length);
        at += static_cast<std::size_t>(length);
    }
    return longest;
}

bool DastrinTest::logged(const std::string& text) const {
    for (const std::string& line : lines("MESSAGE")) {
        if (line.rfind(text, 0) == 0) return true;
    }
    return false;
}

}  // namespace dastrintest
