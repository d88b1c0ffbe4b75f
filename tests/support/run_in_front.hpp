// Runs an application in the real toolkit with its window in front and
// holding the keyboard focus, as a user's click would leave it.
#pragma once
#include <windows.h>

#include <atomic>
#include <expected>
#include <memory>
#include <string>

#include "platform/toolkit.hpp"

namespace kronvel::test {

// make(ctx) builds the application; it and its window are published for the
// test's watcher thread.
template <class App, class Make>
std::expected<void, std::string> run_in_front(std::atomic<App*>& app, std::atomic<HWND>& window, Make make) {
  SetCursorPos(0, 0);  // pointer moves are input; keep it off the window
  return toolkit::run({}, [&](const toolkit::ContextRef& ctx) -> std::unique_ptr<toolkit::Application> {
    std::unique_ptr<App> made = make(ctx);
    app = made.get();
    window = ctx->window();
    SetForegroundWindow(ctx->window());
    SetFocus(ctx->window());
    return made;
  });
}

}  // namespace kronvel::test
