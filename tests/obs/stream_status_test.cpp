/*
 * Checks how stream_status_from_response turns a parsed reply into either a StreamStatus or a
 * refusal text. A reply counts as accepted only when requestStatus.result is the JSON boolean
 * true. Each field of responseData is then taken only if it has the expected JSON type; a field of
 * any other type falls back to false or to no timecode, and the call still succeeds. Any other
 * reply, including a document that is not an object, gives the refusal prefix followed by the
 * string comment, or by the fallback text when the comment is absent or not a string.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "obs/obs_client.hpp"

namespace kronvel {
namespace {

// The third case shows that the timecode is passed through untouched, spaces included. The last
// three show that a wrong type in either field, or an array in place of the object, leaves both
// defaults.
TEST(StreamStatusFromResponse, AcceptedRequestsGiveTheFieldsOfTheRightTypesOnly) {
  struct Case {
    std::string d;
    StreamStatus expected;
  };
  const Case cases[] = {
      {R"({"requestStatus":{"result":true},"responseData":{"outputActive":true,"outputTimecode":"01:02:03.456"}})",
       {true, "01:02:03.456"}},
      {R"({"requestStatus":{"result":true},"responseData":{"outputActive":false,"outputTimecode":"00:00:07.000"}})",
       {false, "00:00:07.000"}},
      {R"({"requestStatus":{"result":true},"responseData":{"outputActive":true,"outputTimecode":" odd text "}})",
       {true, " odd text "}},
      {R"({"requestStatus":{"result":true}})", {false, std::nullopt}},
      {R"({"requestStatus":{"result":true},"responseData":[true]})", {false, std::nullopt}},
      {R"({"requestStatus":{"result":true},"responseData":{"outputActive":"true","outputTimecode":12}})",
       {false, std::nullopt}},
      {R"({"requestStatus":{"result":true},"responseData":{"outputActive":1,"outputTimecode":null}})",
       {false, std::nullopt}},
  };
  for (const auto& c : cases) {
    auto status = stream_status_from_response(nlohmann::json::parse(c.d));
    ASSERT_TRUE(status) << c.d;
    EXPECT_EQ(*status, c.expected) << c.d;
  }
}

// A string "true" or the number 1 does not count as true, because the result must be the JSON
// boolean. An empty comment is kept as it is, so the text ends right after the prefix.
TEST(StreamStatusFromResponse, AnythingButResultTrueIsARefusal) {
  struct Case {
    std::string d;
    std::string error;
  };
  const Case cases[] = {
      {R"({"requestStatus":{"result":false,"comment":"Stream output \"x\" missing"}})",
       "OBS отклонил запрос: Stream output \"x\" missing"},
      {R"({"requestStatus":{"result":false,"comment":""}})", "OBS отклонил запрос: "},
      {R"({"requestStatus":{"result":false}})", "OBS отклонил запрос: неизвестная ошибка"},
      {R"({"requestStatus":{"result":false,"comment":42}})", "OBS отклонил запрос: неизвестная ошибка"},
      {R"({"requestStatus":{"result":"true","comment":"c"}})", "OBS отклонил запрос: c"},
      {R"({"requestStatus":{"result":1}})", "OBS отклонил запрос: неизвестная ошибка"},
      {R"({"requestStatus":"ok","responseData":{"outputActive":true}})", "OBS отклонил запрос: неизвестная ошибка"},
      {R"({"responseData":{"outputActive":true}})", "OBS отклонил запрос: неизвестная ошибка"},
      {R"("d")", "OBS отклонил запрос: неизвестная ошибка"},
      {R"(null)", "OBS отклонил запрос: неизвестная ошибка"},
  };
  for (const auto& c : cases) {
    auto status = stream_status_from_response(nlohmann::json::parse(c.d));
    ASSERT_FALSE(status) << c.d;
    EXPECT_EQ(status.error(), c.error) << c.d;
  }
}

}  // namespace
}  // namespace kronvel
