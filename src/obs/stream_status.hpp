#pragma once
#include <optional>
#include <string>

namespace kronvel {

// OBS's answer about its stream output.
struct StreamStatus {
  bool output_active = false;
  std::optional<std::string> output_timecode;  // as OBS sent it, when a string

  bool operator==(const StreamStatus&) const = default;
};

}  // namespace kronvel
