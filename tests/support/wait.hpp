// Waits for a state that another thread brings about, polling, at most a
// given number of seconds: false when it never came.
#pragma once
#include <windows.h>

#include <chrono>

namespace kronvel::test {

template <typename Predicate>
bool wait_for(Predicate done, double limit_seconds = 10) {
  const auto start = std::chrono::steady_clock::now();
  while (!done()) {
    if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > limit_seconds)
      return false;
    Sleep(5);
  }
  return true;
}

}  // namespace kronvel::test
