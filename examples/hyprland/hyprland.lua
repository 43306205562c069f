-- Hyprland 0.55 and later: add these lines to ~/.config/hypr/hyprland.lua.
-- The keyboard settings live in inputs.lua beside it, the only file kbrotate
-- edits. Hyprland watches every file loaded with require() and applies a
-- change to it at once, so the binding needs no reload.
require("inputs")

hl.bind("SUPER + space", hl.dsp.exec_cmd("kbrotate -c ~/.config/hypr/inputs.lua -l ~/.config/hypr/kb_layouts.txt"))
