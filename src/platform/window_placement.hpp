// Where the main window first opens: pure rules over rectangles in pixels.
#pragma once
#include <windows.h>

#include <optional>

namespace kronvel::toolkit {

// No larger than the work area, never below the minimum (the content scrolls).
SIZE fit_to_work_area(SIZE outer, SIZE min_outer, const RECT& work);

// At the fitted size: where it is asked to be (a hidden start's place off
// every screen), or else centred on the monitor, then moved inside the work
// area where it would leave it (never left of or above it). A window that
// fits stays where centring puts it.
RECT first_window(const RECT& monitor, const RECT& work, SIZE outer, SIZE min_outer,
                  std::optional<POINT> at = std::nullopt);

}  // namespace kronvel::toolkit
