#include "cycling/cycle.h"

#include "cycling/layouts.h"
#include "cycling/new_config.h"

namespace kbrotate {

Status cycleKbLayout(const std::string& configFile, const std::string& layoutFile, System& system,
                     std::chrono::milliseconds lockTimeout) {
  TRY_ASSIGN(auto&& layouts, readLayouts(layoutFile, system));
  TRY_ASSIGN(auto&& config, readCurrentConfig(configFile, system, lockTimeout));
  const NewConfig newConfig = rewriteConfig(config.content(), layouts);
  return writeNewConfig(config, newConfig);
}

}  // namespace kbrotate
