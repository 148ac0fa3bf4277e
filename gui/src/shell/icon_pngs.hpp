// The program's icon as PNGs, embedded when the program is built from the
// ones committed under packaging/icons/ (scripts/render-icons renders them
// from the front-end's SVG): the window and the tray draw these, so the
// running program never needs an SVG renderer for its own icon.
#pragma once

#include <span>

namespace corvane::gui {

struct IconPng {
    int size;  // width and height in pixels
    std::span<const unsigned char> bytes;
};

// Smallest first; the sizes a window manager and a tray host pick from.
std::span<const IconPng> icon_pngs();

}  // namespace corvane::gui
