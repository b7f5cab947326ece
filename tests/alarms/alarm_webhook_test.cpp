// Alarm events posted to a web server the test runs on 127.0.0.1.

#include "alarms/alarm_webhook.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>

#include "support/http_recorder.h"

namespace zevrin {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::HttpRecorder;

// Pauses of milliseconds, but up to 2 s so that a Retry-After of 1 s is honoured.
constexpr WebhookTimings kFast{.pauses = {20ms, 2s}, .give_up_after = 300ms};

// What is told is read once the webhook is idle or closed.
struct Webhook {
  explicit Webhook(const std::string& url, WebhookTimings timings = kFast) {
    hook.emplace(
        std::vector{url}, "Lab", [this](const std::string& line) { told.push_back(line); },
        timings);
  }
  std::vector<std::string> told;
  std::optional<AlarmWebhook> hook;
};

const AlarmRule kRule = [] {
  AlarmRule rule;
  rule.text = "battery_volts < 3.5 : warning";
  rule.message = "Battery \"low\"";
  return rule;
}();
const AlarmEvent kRaised = [] {
  AlarmEvent event;
  event.rule = &kRule;
  event.value = 3.45;
  event.has_value = true;
  event.time_ms = 1796562746381;
  return event;
}();

// A server that fails for a while gets the event once it answers 2xx: retried at
// once after a plain 503, after the second asked for by Retry-After.
TEST(AlarmWebhookTest, AFailingServerGetsTheEventOnceItAnswers) {
  HttpRecorder server;
  server.Script({{503, "", false}, {503, "", false, "Retry-After: 1\r\n"}}, {200, "", false});
  Webhook webhook(server.url("/topic"), {.pauses = {20ms, 2s}, .give_up_after = 3s});
  webhook.hook->AlarmChanged(kRaised);
  ASSERT_TRUE(server.WaitFor(2, 1s));
  const auto asked_at = std::chrono::steady_clock::now();
  ASSERT_TRUE(webhook.hook->WaitUntilIdle(3s));
  EXPECT_GE(std::chrono::steady_clock::now() - asked_at, 900ms);
  ASSERT_EQ(server.count(), 3u);
  EXPECT_TRUE(webhook.told.empty());

  const testing::HttpRequest request = server.requests().back();
  EXPECT_EQ(request.target, "/topic");
  EXPECT_EQ(request.headers.at("content-type"), "application/json");
  const nlohmann::json body = nlohmann::json::parse(request.body);
  EXPECT_EQ(body["station"], "Lab");
  EXPECT_EQ(body["rule"], kRule.text);
  EXPECT_EQ(body["severity"], "warning");
  EXPECT_EQ(body["value"], 3.45);
  EXPECT_EQ(body["time"], "2026-12-06 13:12:26.381 UTC");
  EXPECT_EQ(body["time_ms"], 1796562746381);
  EXPECT_EQ(body["text"], "Battery \"low\"");
  EXPECT_EQ(body["change"], "raised");
}

// An event is given up and told, the password masked: after the tries its time
// allows on a server that never takes it, after one try on a 4xx refusal, and at
// once, without waiting for its time, when the webhook is closed.
TEST(AlarmWebhookTest, AnEventNeverTakenIsGivenUpAndTold) {
  HttpRecorder server;
  server.Script({{400, "bad\x1b[2J", false}}, {503, "", false});
  const std::string url = "http://user:secret@127.0.0.1:" + std::to_string(server.port()) + "/t";
  {
    Webhook webhook(url);
    webhook.hook->AlarmChanged(kRaised);
    webhook.hook->AlarmChanged(kRaised);
    ASSERT_TRUE(webhook.hook->WaitUntilIdle(3s));
    const std::string gave_up =
        "webhook http://user:***@127.0.0.1:" + std::to_string(server.port()) +
        "/t gave up on warning \"Battery \"low\"\" raised at "
        "2026-12-06 13:12:26.381 UTC after ";
    const std::vector<std::string> told = webhook.told;
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0], gave_up + "1 try: HTTP 400: bad [2J");
    EXPECT_THAT(told[1], HasSubstr("tries: HTTP 503"));
  }
  const std::size_t before = server.count();
  Webhook closed(url, {});
  closed.hook->AlarmChanged(kRaised);
  ASSERT_TRUE(server.WaitFor(before + 1, 1s));
  const auto start = std::chrono::steady_clock::now();
  closed.hook.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_THAT(closed.told, ElementsAre(HasSubstr(": the program ended")));
}

}  // namespace
}  // namespace zevrin
