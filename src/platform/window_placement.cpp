#include "platform/window_placement.hpp"

#include <algorithm>

namespace kronvel::toolkit {

SIZE fit_to_work_area(SIZE outer, SIZE min_outer, const RECT& work) {
  return SIZE{std::max(std::min(outer.cx, work.right - work.left), min_outer.cx),
              std::max(std::min(outer.cy, work.bottom - work.top), min_outer.cy)};
}

RECT first_window(const RECT& monitor, const RECT& work, SIZE outer, SIZE min_outer,
                  std::optional<POINT> at) {
  const SIZE size = fit_to_work_area(outer, min_outer, work);
  if (at) return RECT{at->x, at->y, at->x + size.cx, at->y + size.cy};
  LONG x = monitor.left + (monitor.right - monitor.left - size.cx) / 2;
  LONG y = monitor.top + (monitor.bottom - monitor.top - size.cy) / 2;
  // Right and bottom first: a window larger than the work area (its minimum
  // is) keeps its left and top edges inside.
  x = std::max(std::min(x, work.right - size.cx), work.left);
  y = std::max(std::min(y, work.bottom - size.cy), work.top);
  return RECT{x, y, x + size.cx, y + size.cy};
}

}  // namespace kronvel::toolkit
