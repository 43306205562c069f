#include "cycling/cycle.h"

#include "cycling/layout_list.h"
#include "cycling/locked_config.h"
#include "cycling/new_config.h"
#include "cycling/no_layout.h"

namespace kbrotate {

Status cycleKbLayout(const std::string& configFile, const std::string& layoutFile, System& system) {
  TRY_ASSIGN(const LayoutList layouts, readLayouts(layoutFile, system));
  TRY_ASSIGN(LockedConfig config, readCurrentConfig(configFile, system));
  TRY_ASSIGN(NewConfig newConfig, rewriteConfig(config.content.view(), layouts),
             [&](Error cause) { return keptContent(Error::file("write", configFile, std::move(cause))); });
  if (!newConfig.switchesLayout || newConfig.keepsWord) {
    TRY(checkSwitch(configFile, config.content.view(), layoutFile, layouts, newConfig.switchesLayout));
  }
  return writeNewConfig(config, std::move(newConfig));
}

}  // namespace kbrotate
