// The parts of the main panel, each drawn into the current Dear ImGui window.
#pragma once
#include <imgui.h>

#include <deque>
#include <optional>
#include <string>

#include "main/app_state.hpp"
#include "platform/toolkit.hpp"

namespace kronvel {

// Logo, name and description, and the hotkey's status pill.
void draw_header(const App& app);

// Host and port fields side by side; width is the card's width before the row.
void draw_obs_address(toolkit::Context& ctx, std::string& host, std::string& port_text, float width);
// The masked or shown password with the eye button.
void draw_password_field(toolkit::Context& ctx, std::string& password, bool& show_password);
// "Проверить соединение", its spinner and its result line.
void draw_connection_test(App& app, toolkit::Context& ctx);

// Modifier chips, "+" and the key drop-down, wrapping when narrow.
void draw_hotkey_editor(std::string& key, bool& ctrl, bool& alt, bool& shift, bool& win);
void modifier_chip(bool& value, const char* text);
// The key list's entries, while the drop-down is open.
void draw_key_picker(std::string& key);

// What the history card asked for in this frame, carried out after drawing.
struct HistoryRequests {
  bool clear_requested = false;
  std::optional<std::string> copy_again_timecode;
};
void draw_history_list(const std::deque<HistoryEntry>& history, HistoryRequests& requests);
void draw_history_header(const std::deque<HistoryEntry>& history, bool& clear_requested);
void draw_history_row(const HistoryEntry& entry);
void apply_history_requests(std::deque<HistoryEntry>& history, const HistoryRequests& requests);

// The connection test's result line (a status or an error), from its state.
struct ConnTestLine {
  std::string text;
  ImU32 color;
  bool is_error;  // a wrapping label, not a status line
};
std::optional<ConnTestLine> conn_test_line(const ConnTest& state);

}  // namespace kronvel
