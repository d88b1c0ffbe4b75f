/*
 * Turns OBS's answer to GetStreamStatus into a StreamStatus. get_stream_status runs one exchange
 * through obs_request and passes the response's `d` object to stream_status_from_response. That
 * function checks requestStatus first and reads responseData only after a success.
 */
#include "obs/obs_client.hpp"

#include "obs/obs_exchange.hpp"
#include "obs/stream_status.hpp"

namespace kronvel {

std::expected<StreamStatus, std::string> stream_status_from_response(const nlohmann::json& d) {
  const nlohmann::json* status = member(d, "requestStatus");
  const nlohmann::json* result = status ? member(*status, "result") : nullptr;
  // Anything but a boolean true in requestStatus.result is a refusal, a missing requestStatus
  // included.
  if (!result || !result->is_boolean() || !result->get<bool>()) {
    const nlohmann::json* comment = status ? member(*status, "comment") : nullptr;
    const std::string why = comment && comment->is_string() ? comment->get<std::string>() : "неизвестная ошибка";
    return std::unexpected("OBS отклонил запрос: " + why);
  }
  StreamStatus out;
  const nlohmann::json* data = member(d, "responseData");
  const nlohmann::json* active = data ? member(*data, "outputActive") : nullptr;
  const nlohmann::json* timecode = data ? member(*data, "outputTimecode") : nullptr;
  // A missing or non-boolean outputActive reads as false. A timecode that is not a string leaves
  // output_timecode empty.
  out.output_active = active && active->is_boolean() && active->get<bool>();
  if (timecode && timecode->is_string()) out.output_timecode = timecode->get<std::string>();
  return out;
}

std::expected<StreamStatus, std::string> get_stream_status(const std::string& host, std::uint16_t port,
                                                           const std::string& password) {
  auto d = obs_request(host, port, password);
  if (!d) return std::unexpected(d.error());
  return stream_status_from_response(*d);
}

}  // namespace kronvel
