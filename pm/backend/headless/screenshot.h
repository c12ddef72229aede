// Screenshots of the headless screen: the platform's visible top-level windows
// painted, bottom of the z-order first, into one image of the screen's size.
//
// The headless back end paints nothing in normal operation; only while a screenshot
// is being taken do beginPaint/endPaint hand out a cairo context, on an image of the
// window being captured. The back end forwards its three entries here.
#pragma once

#include <string>

#include "pm/backend/backend.h"

namespace pm::backend::headless {

void* capturePaint(HWND topLevel);
void captureDone(HWND topLevel);
bool screenshot(const std::string& path, Point screen);

}  // namespace pm::backend::headless
