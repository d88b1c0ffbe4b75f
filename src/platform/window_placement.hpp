// Where the main window first opens: pure rules over rectangles in pixels.
#pragma once
#include <windows.h>

namespace kronvel::toolkit {

// No larger than the work area, never below the minimum (the content scrolls).
SIZE fit_to_work_area(SIZE outer, SIZE min_outer, const RECT& work);

// Centred on the monitor at the fitted size, then moved inside the work area
// where it would leave it (never left of or above it). A window that fits
// stays where centring puts it.
RECT centred_first_window(const RECT& monitor, const RECT& work, SIZE outer, SIZE min_outer);

}  // namespace kronvel::toolkit
