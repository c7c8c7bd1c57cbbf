// The product skin's images, drawn in code: the navigation bar, the address box, the button
// glyphs, the popular-sites menu, the scroll bar, the size grip and the site icons.
#pragma once
#include <string>
#include <vector>

#include "SkinCanvas.h"

namespace skingen {

struct SkinImageFile {
  std::string path;  // relative to the folder "Skin", with "/" between the parts
  Canvas image;
  bool bmp;  // a 24-bit Windows bitmap (opaque, or with the magenta key); else a PNG
};

// The colour key of the keyed bitmaps (the skin files name it as clFuchsia).
constexpr uint32_t kKeyColour = 0xFF00FF;

std::vector<SkinImageFile> DrawSkinImages();

// The navigation bar's colour at a row: the preview lays the other parts over the same rows.
Colour NavPanelColour(int row);

}  // namespace skingen
