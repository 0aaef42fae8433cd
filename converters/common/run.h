// How every converter runs: its main is one call of run_program, which
// starts the library from its program-start state, runs the converter's
// body and ends the process as the body's stops say (platform::run_main).
// The same body runs in-process in tests, after start_run().
#pragma once

#include <string>
#include <vector>

#include "platform/process.h"

namespace common {

// Brings the library back to its state at program start: no unit open, no
// grid set up, no grid description seen.
void start_run();

// start_run, then the body under platform::run_main. Returns the status for
// main to return.
int run_program(int argc, char** argv, const platform::ProgramBody& body);

}  // namespace common
