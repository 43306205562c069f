-- ~/.config/hypr/inputs.lua, loaded by hyprland.lua with require("inputs").
-- It sets the keyboard layout and nothing else: hl.config sets only the keys
-- it names, so kb_variant, kb_options and every other setting of
-- hyprland.lua stay as they are. kbrotate moves the layout below to the next
-- one of the list. Keep the value alone at the end of its line, with no
-- comment after it. A variant goes with its layout, in the list too:
-- "de(nodeadkeys)",
hl.config({
    input = {
        kb_layout = "us",
    },
})
