-- Hyprland 0.55 and later: add these lines to ~/.config/hypr/hyprland.lua.
-- The keyboard layout lives in inputs.lua beside it, the only file kbrotate
-- edits. Hyprland watches every file loaded with require() and applies a
-- change to it at once, so the binding needs no reload. The PATH in front
-- finds the programs of each install (~/.local, /usr/local or the package)
-- whatever Hyprland's own PATH is, and kbrotate-notify shows a failure as a
-- notification.
require("inputs")

hl.bind("SUPER + space", hl.dsp.exec_cmd("PATH=~/.local/bin:/usr/local/bin:/usr/bin:/bin kbrotate-notify -c ~/.config/hypr/inputs.lua -l ~/.config/hypr/kb_layouts.txt"))
