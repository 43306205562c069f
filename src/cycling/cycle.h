// One cycle: the configuration file's target lines move to the next layout.
#pragma once

#include <string>

#include "base/result.h"
#include "base/system.h"

namespace kbrotate {

// Performs one cycle: reads the layout list at `layoutFile` and closes it,
// then rewrites the configuration file at `configFile` under its lock.
// Nothing is written when any step before the write fails, nor when no
// target line holds a layout of the list: that run fails with
// explainNoLayout's failure.
Status cycleKbLayout(const std::string& configFile, const std::string& layoutFile, System& system);

}  // namespace kbrotate
