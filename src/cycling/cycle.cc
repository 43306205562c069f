#include "cycling/cycle.h"

#include "cycling/layout_list.h"
#include "cycling/locked_config.h"
#include "cycling/new_config.h"

namespace kbrotate {

Status cycleKbLayout(const std::string& configFile, const std::string& layoutFile, System& system) {
  TRY_ASSIGN(const LayoutList layouts, readLayouts(layoutFile, system));
  TRY_ASSIGN(LockedConfig config, readCurrentConfig(configFile, system));
  Result<NewConfig> newConfig = rewriteConfig(config.content.view(), layouts, system);
  if (!newConfig.ok()) {
    return Error::withNote(Error::wrap("write " + configFile, std::move(newConfig).takeError()), keptContentNote);
  }
  return writeNewConfig(config, std::move(newConfig).takeValue());
}

}  // namespace kbrotate
