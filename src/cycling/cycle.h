// One cycle: the configuration file's target lines move to the next layout.
#pragma once

#include <string>

#include "base/result.h"
#include "base/system.h"

namespace kbrotate {

// Performs one cycle: reads the layout list at `layoutFile` and closes it,
// then rewrites the configuration file at `configFile` under its lock.
// Nothing is written when any step before the write fails, nor when no
// target line would move to another layout, nor when one that holds a
// layout of the list written another way would stay behind: that run fails
// with checkSwitch's failure.
Status cycleKbLayout(const std::string& configFile, const std::string& layoutFile, System& system);

}  // namespace kbrotate
