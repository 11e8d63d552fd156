// Window mode of the program: creates the window and runs the event loop until it closes.
#pragma once

#include "app/units.h"

namespace inventory {

// Returns the exit status (0 once the window has been closed).
int run_window(int argc, char** argv, const UnitList& units);

// Selects the "windowsvista" style where the platform has it; keeps the default otherwise.
// Needs the application object.
void select_window_style();

}  // namespace inventory
