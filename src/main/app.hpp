// The application object behind the toolkit: creator, frame update, exit,
// and the tray handlers.
#pragma once
#include <windows.h>

#include <memory>
#include <string>

#include "main/app_state.hpp"
#include "platform/toolkit.hpp"

namespace kronvel {

// The toolkit's creator: marks the window, sets fonts and style, makes
// Shared and App, registers the hotkey, builds the tray.
std::unique_ptr<toolkit::Application> create_app(const toolkit::ContextRef& ctx, Config config,
                                                 bool hidden_start);

// --- Pure pieces of the frame, over plain data ---

// One worker message into the App's last result, history and test state.
void apply_worker_msg(App& app, WorkerMsg msg);
// The key or a modifier differs.
bool hotkey_changed(const Config& before, const Config& after);
// Where a window of this size sits centred on the work area.
POINT centred_on_work_area(const RECT& work, const RECT& window);
// The settings commit after drawing: copy into Shared, save, re-register.
void commit_settings(App& app);

// --- Tray handlers ---
void show_main_window();
struct TrayMenuIds {
  std::string open;
  std::string quit;
};
void on_menu_event(const TrayMenuIds& ids, toolkit::Context& ctx, const std::string& item_id);
void on_tray_icon_event(toolkit::Context& ctx, const TrayIconEvent& event);

}  // namespace kronvel
