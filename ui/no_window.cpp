// Stand-in for builds without the window toolkit: the window mode says so and stops.
#include "common/error.h"
#include "ui/window_main.h"

namespace inventory {

int run_window(int /*argc*/, char** /*argv*/, const UnitList& /*units*/) {
    throw Error("This build has no window; use --cli-submit.");
}

}  // namespace inventory
