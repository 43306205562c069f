#include "cycling/cycle.h"

#include "cycling/layout_list.h"
#include "cycling/locked_config.h"
#include "cycling/new_config.h"
#include "cycling/no_layout.h"
#include "inplace/in_place_write.h"

namespace kbrotate {

Status cycleKbLayout(const std::string& configFile, const std::string& layoutFile, System& system) {
  TRY_ASSIGN(const LayoutList layouts, readLayouts(layoutFile, system));
  TRY_ASSIGN(LockedConfig config, readCurrentConfig(configFile, system));
  TRY_ASSIGN(RewrittenConfig rewritten, rewriteConfig(config.content.view(), layouts, syntaxOf(configFile)),
             [&](Error cause) { return keptContent(Error::file("write", configFile, std::move(cause))); });
  if (!rewritten.switchesLayout || rewritten.keepsWord) {
    TRY(checkSwitch(configFile, config.content.view(), layoutFile, layouts, rewritten.switchesLayout));
  }
  return writeNewConfig(config, std::move(rewritten.content));
}

}  // namespace kbrotate
