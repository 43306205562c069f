-- ~/.config/hypr/inputs.lua, loaded by hyprland.lua with require("inputs").
-- kbrotate moves the layout below to the next one of the list. Keep the
-- value alone at the end of its line, with no comment after it.
hl.config({
    input = {
        kb_layout = "us",
        kb_variant = "",
        kb_options = "",

        follow_mouse = 1,
        sensitivity = 0,
    },
})
