/*
 * Runs the application's frame loop and its setup. Each frame, update drains worker messages into
 * App, handles a pending hidden start and a close-to-tray request, draws the full-window panel,
 * and then commits any edited settings. create_app records the window in MAIN_WINDOW, builds the
 * worker channel and Shared, installs the hotkey handler, registers the hotkey and builds the
 * tray, then hands App to KronvelApp. The tray and hotkey handlers capture copies of the
 * ContextRef and reach the window only through MAIN_WINDOW. on_exit empties those handlers before
 * it unregisters the hotkey and removes the tray icon.
 */
#include "main/app.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>

#include "action/hotkey.hpp"
#include "autostart/autostart.hpp"
#include "main/icon.hpp"
#include "ui/logic.hpp"
#include "ui/palette.hpp"
#include "ui/ui.hpp"

namespace kronvel {

namespace {

class KronvelApp final : public toolkit::Application {
 public:
  explicit KronvelApp(App app) : app_(std::move(app)) {}

  // The order matters: results are drained before drawing, so the frame shows them. The port text
  // is parsed after drawing, so an edit made this frame is committed in this same frame.
  void update(toolkit::Context& ctx) override {
    drain();
    hidden_start(ctx);
    close_test(ctx);
    draw(ctx);
    // Text that does not parse keeps the last valid port in edited_config.
    if (auto port = parse_port_text(app_.port_text)) app_.edited_config.port = *port;
    commit_settings(app_);
  }

  void on_exit() override {
    HotkeyManager::set_event_handler({});
    TrayIcon::set_menu_handler({});
    TrayIcon::set_icon_handler({});
    // The exchange leaves key_code at NO_HOTKEY. Unregistering happens only if a manager exists
    // and a key was actually registered.
    std::uint8_t old_code = std::exchange(app_.hotkey.key_code, NO_HOTKEY);
    if (app_.hotkey_manager && old_code != NO_HOTKEY)
      (void)app_.hotkey_manager->unregister_hotkey(app_.hotkey.id);
    // Clearing the slot makes show_main_window and hidden_start find no window from now on. It
    // also drops the marker property that create_app set.
    if (HWND window = MAIN_WINDOW.exchange(nullptr)) RemovePropW(window, MAIN_WINDOW_PROP);
    // Now, not when App goes: at the end of a session Windows may end the
    // process as soon as the exit steps are done.
    if (app_.tray_icon) app_.tray_icon->remove();
  }

 private:
  void drain() {
    if (!app_.worker_rx) return;
    while (auto msg = app_.worker_rx->try_recv()) apply_worker_msg(app_, std::move(*msg));
  }

  // create_app sets the counter to 2 for a hidden start. In frame one it goes from 2 to 1 and only
  // asks for another frame. In frame two it reaches 0, and the window is hidden and centred, so it
  // appears centred when first shown. After that the method returns at once.
  void hidden_start(toolkit::Context& ctx) {
    if (app_.hidden_start_frames == 0) return;
    if (--app_.hidden_start_frames != 0) {
      ctx.request_repaint();
      return;
    }
    if (HWND window = MAIN_WINDOW.load()) ShowWindow(window, SW_HIDE);
    HWND window = MAIN_WINDOW.load();
    if (window == nullptr) return;
    RECT rect, work;
    // If either query fails, the window stays hidden but is not moved.
    if (!GetWindowRect(window, &rect) || !SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) return;
    POINT at = centred_on_work_area(work, rect);
    SetWindowPos(window, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  // A close is turned into a hide only when close-to-tray is saved, a tray icon exists, and Quit
  // was not chosen from the tray menu.
  void close_test(toolkit::Context& ctx) {
    if (ctx.close_requested() && app_.saved_config.close_to_tray && app_.tray_icon &&
        !QUIT_REQUESTED.load()) {
      ctx.cancel_close();
      if (HWND window = MAIN_WINDOW.load()) ShowWindow(window, SW_HIDE);
    }
  }

  void draw(toolkit::Context& ctx) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(20, 18));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, COLOR_PANEL);
    constexpr ImGuiWindowFlags panel_flags =
        ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
        ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse;
    ImGui::Begin("##central_panel", nullptr, panel_flags);
    // The panel's only item is its scroll area; keyboard focus on the panel
    // itself (at start, or after a click on its margin) goes into the area.
    const bool panel_focused = ImGui::IsWindowFocused();
    // The pushed style only has to last through Begin, which reads it, so it is popped right
    // after.
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    ImGui::BeginChild("##scroll_area", ImVec2(0, 0), false, ImGuiWindowFlags_NoBackground);
    // Called inside BeginChild, so focus moves to the scroll area itself.
    if (panel_focused) ImGui::SetWindowFocus();
    ImGui::PopStyleColor();
    draw_main_panel(app_, ctx);
    ImGui::EndChild();
    ImGui::End();
  }

  App app_;
};

}  // namespace

void apply_worker_msg(App& app, WorkerMsg msg) {
  std::visit(
      [&](auto&& m) {
        using T = std::decay_t<decltype(m)>;
        // HistoryEntry copies timecode and time before the moves below empty them.
        if constexpr (std::is_same_v<T, worker_msg::Done>) {
          app.history.push_front(HistoryEntry{m.timecode, m.time, m.pasted});
          while (app.history.size() > HISTORY_LIMIT) app.history.pop_back();
          app.last_result = last_result::Done{std::move(m.timecode), m.pasted};
          app.last_time = std::move(m.time);
        } else if constexpr (std::is_same_v<T, worker_msg::Failed>) {
          app.last_result = last_result::Failed{m.kind, std::move(m.message)};
          app.last_time = std::move(m.time);
        } else {
          // The only remaining alternative is ConnectionTest.
          app.conn_test = conn_test::Finished{std::move(m.result)};
        }
      },
      std::move(msg));
}

bool hotkey_changed(const Config& before, const Config& after) {
  return before.key != after.key || before.ctrl != after.ctrl || before.alt != after.alt ||
         before.shift != after.shift || before.win != after.win;
}

// Example: a work area 1920 wide and a window 400 wide give free_x = 1520 and x = work.left + 760.
// A window wider than the work area gets free space 0 and sits at the work area's edge.
POINT centred_on_work_area(const RECT& work, const RECT& window) {
  LONG free_x = std::max<LONG>(0, (work.right - work.left) - (window.right - window.left));
  LONG free_y = std::max<LONG>(0, (work.bottom - work.top) - (window.bottom - window.top));
  return POINT{work.left + free_x / 2, work.top + free_y / 2};
}

void commit_settings(App& app) {
  // Nothing happens until a field differs, so an unchanged frame neither saves nor re-registers.
  if (app.edited_config == app.saved_config) return;
  // This must be computed before saved_config is overwritten on the next line.
  bool hotkey = hotkey_changed(app.saved_config, app.edited_config);
  app.saved_config = app.edited_config;
  {
    // The lock is held only for the copy, not during the file write.
    std::lock_guard lock(app.shared->config_mutex);
    app.shared->config = app.saved_config;
  }
  if (auto saved = save_config(app.saved_config); !saved)
    app.save_error = "Настройки не сохранены: " + saved.error();
  else
    app.save_error.reset();
  // The hotkey is re-registered even when saving failed.
  if (hotkey) apply_hotkey(app);
}

void show_main_window() {
  HWND window = MAIN_WINDOW.load();
  if (window == nullptr) return;
  ShowWindow(window, IsIconic(window) ? SW_RESTORE : SW_SHOW);
  SetForegroundWindow(window);
}

void on_menu_event(const TrayMenuIds& ids, toolkit::Context& ctx, const std::string& item_id) {
  if (item_id == ids.open) {
    show_main_window();
    ctx.request_repaint();
  } else if (item_id == ids.quit) {
    // Set before send_close, so close_test lets this close through instead of hiding the window.
    QUIT_REQUESTED.store(true);
    show_main_window();
    ctx.send_close();
    ctx.request_repaint();
  }
}

void on_tray_icon_event(toolkit::Context& ctx, const TrayIconEvent& event) {
  // A plain left click counts only on button release; a left double click also opens the window.
  bool left_release = event.kind == TrayEventKind::Click && event.button == MouseButton::Left &&
                      event.state == ButtonState::Up;
  bool left_double = event.kind == TrayEventKind::DoubleClick && event.button == MouseButton::Left;
  if (left_release || left_double) {
    show_main_window();
    ctx.request_repaint();
  }
}

namespace {

void build_tray(App& app, const toolkit::ContextRef& ctx) {
  TrayMenuIds ids{TrayIcon::new_item_id(), TrayIcon::new_item_id()};
  const std::array<MenuItem, 3> menu{MenuItem{ids.open, L"Открыть"}, MenuItem{"", L""},
                                     MenuItem{ids.quit, L"Выход"}};
  auto icon = TrayIcon::create(menu, make_icon_rgba(32), 32, L"Kronvel");
  // Without a tray icon, no handlers are installed and tray_icon stays empty.
  if (!icon) return;  // no tray: a close really closes
  TrayIcon::set_menu_handler([ids, ctx](const std::string& item) { on_menu_event(ids, *ctx, item); });
  TrayIcon::set_icon_handler([ctx](const TrayIconEvent& event) { on_tray_icon_event(*ctx, event); });
  app.tray_icon = std::move(*icon);
}

}  // namespace

std::unique_ptr<toolkit::Application> create_app(const toolkit::ContextRef& ctx, Config config,
                                                 bool hidden_start) {
  if (HWND window = ctx->window()) {
    MAIN_WINDOW.store(window);
    // The window is marked with a property whose value is 1.
    SetPropW(window, MAIN_WINDOW_PROP, reinterpret_cast<HANDLE>(1));
  }
  setup_fonts_and_style(*ctx);
  // Every item is reached with Tab or the arrow keys and pressed with Space
  // or Enter.
  ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;

  auto [tx, rx] = WorkerChannel::make();
  auto shared = std::make_shared<Shared>(std::move(tx), config);
  HotkeyManager::set_event_handler([shared, ctx](std::uint32_t id, HotkeyState state) {
    on_hotkey_event(shared, ctx, id, state);
  });

  App app;
  app.logo = ctx->load_texture("logo", 128, 128, make_icon_rgba(128));
  app.port_text = std::to_string(config.port);
  // Autostart counts as enabled whenever the Run value can be read, whatever its text.
  app.autostart_enabled = read_autostart().has_value();
  app.worker_rx.emplace(std::move(rx));
  app.saved_config = config;
  app.edited_config = std::move(config);
  app.shared = std::move(shared);
  // See hidden_start for how the count of 2 is used.
  app.hidden_start_frames = hidden_start ? 2 : 0;

  if (auto manager = HotkeyManager::create())
    app.hotkey_manager.emplace(std::move(*manager));
  else
    app.hotkey_error = "Глобальные горячие клавиши недоступны: " + manager.error();
  // This is called even when no manager exists.
  apply_hotkey(app);
  build_tray(app, ctx);
  return std::make_unique<KronvelApp>(std::move(app));
}

}  // namespace kronvel
