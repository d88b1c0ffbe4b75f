// The timecode action and the window's two small workers.
#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "main/app_state.hpp"

namespace kronvel {

// UI thread; returns at once. Starts one action worker unless one runs.
void trigger_action(const std::shared_ptr<Shared>& shared, const toolkit::ContextRef& ctx);
// The action worker's body (runs on its own thread).
void run_action(Config config, std::shared_ptr<Shared> shared, toolkit::ContextRef ctx);
// Bodies of the detached copy-again and connection-test workers.
void copy_again_worker(std::string timecode);
void connection_test_worker(WorkerChannel::Sender tx, std::string host, std::uint16_t port,
                            std::string password, toolkit::ContextRef ctx);

std::string cut_millis(std::string_view timecode);
std::string time_text();  // local time, HH:MM:SS
std::string capitalize_first(std::string_view text);

}  // namespace kronvel
