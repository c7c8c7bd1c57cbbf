// A picture of the skin as the controls draw it: the navigation bar in each of its looks, the
// open popular-sites menu (with and without its scroll bar) and the scroll bar's parts. The
// states are chosen and drawn as the skin engine does (state choice with the grayed fall-back,
// nine-grid with margins, colour key, per-pixel alpha, centring). For looking at, not shipped.
#pragma once
#include <map>

#include "SkinCanvas.h"
#include "SkinModel.h"

namespace skingen {

// siteIcons: the popular sites' icon files by their index.
Canvas DrawPreview(const SkinModel& skin, const std::map<int, const Canvas*>& siteIcons);

// The canvas enlarged by a whole factor, pixel for pixel.
Canvas Zoom(const Canvas& c, int factor);

}  // namespace skingen
