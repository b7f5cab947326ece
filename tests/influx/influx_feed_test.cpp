// The InfluxDB feed in-process: its write addresses, how it reads a
// server's answers, and its sender against a web server the test runs on
// 127.0.0.1, on an archive that the decode tool filled.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <map>
#include <thread>

#include "archive/archive_support.h"
#include "outputs/influx/influx_answer.h"
#include "outputs/influx/influx_sender.h"
#include "outputs/influx/influx_settings.h"
#include "sample/sample_pass.h"
#include "support/http_recorder.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace zevrin {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testing::HttpRequest;
using testing::ScriptedAnswer;

[[maybe_unused]] const int kLoopbackOnly = ::setenv(kLoopbackOnlyVariable, "1", 1);

// The address posted to, with the login of either kind, or why an address cannot
// be written to.
TEST(InfluxTarget, WriteAddressesOfBothVersionsOrWhyNot) {
  const std::pair<InfluxSettings, const char*> cases[] = {
      {{true, "http://127.0.0.1:8086/write?db=tarvelo", "st a", "p@ss+", ""},
       "1 http://st%20a:p%40ss%2B@127.0.0.1:8086/write?db=tarvelo "},
      // A 1.x token is "user:password"; a user part already in the address stays.
      {{true, "https://h/write?db=x", "", "", "u:p:q"}, "1 https://u:p%3Aq@h/write?db=x "},
      {{true, "http://a:b@h/write?db=x", "", "", "u:p"}, "1 http://a:b@h/write?db=x "},
      {{true, "http://h:8086/api/v2/write?org=club&bucket=b", "", "", "tok"},
       "2 http://h:8086/api/v2/write?org=club&bucket=b tok"},
      {{true, "http://h/api/v2/write?orgID=1f&bucket=b&precision=ns", "", "", "t"},
       "2 http://h/api/v2/write?orgID=1f&bucket=b&precision=ns t"},
      {{true, "ftp://h/write?db=x", "", "", ""}, "http://"},
      {{true, "http://h:8086/query?db=x", "", "", ""}, "not an InfluxDB write address"},
      {{true, "http://h:8086/write", "", "", ""}, "?db="},
      {{true, "http://h:8086/write?db=", "", "", ""}, "?db="},
      {{true, "http://h/api/v2/write?org=o", "", "", "t"}, "bucket"},
      {{true, "http://h/api/v2/write?org=o&bucket=b", "", "", ""}, "token"},
      {{true, "http://h/write?db=x&precision=ms", "", "", ""}, "precision=ms"},
      {{true, "http://h/api/v2/write?org=o&bucket=b", "", "", "a\r\nX-Evil: 1"}, "control"},
  };
  for (const auto& [settings, want] : cases) {
    std::string error;
    if (const auto t = InfluxTargetOf(settings, error))
      EXPECT_EQ(std::to_string(t->version) + " " + t->post_url + " " + t->token, want);
    else
      EXPECT_THAT(error, HasSubstr(want)) << settings.url;
  }
  std::string error;
  EXPECT_EQ(InfluxTargetOf(std::get<0>(cases[0]), error)->shown,
            "http://st%20a:***@127.0.0.1:8086/write?db=tarvelo");
}

std::vector<QueuedPoint> Batch(std::initializer_list<const char*> lines) {
  std::vector<QueuedPoint> batch;
  for (const char* line : lines)
    batch.push_back({static_cast<std::int64_t>(batch.size()) + 10, std::string(line) + "\n"});
  return batch;
}

TEST(InfluxAnswer, ABadPointIsFoundByWhatTheServerSaysOfIt) {
  const auto batch = Batch({"m,station=A x=1i 1", "m,station=A x=2i 2", "m,station=A\\ B x=3i 3"});
  using enum InfluxVerdict;
  struct Case {
    long status;
    InfluxVerdict verdict;
    std::vector<std::size_t> bad;
    std::string body;
  };
  // clang-format off
  const Case cases[] = {
      {204, kTaken, {}, ""},
      {0, kRetry, {}, ""},
      {503, kRetry, {}, ""},
      {429, kRetry, {}, ""},
      {401, kRefused, {}, R"({"error":"authorization failed"})"},
      {403, kRefused, {}, ""},
      {404, kRefused, {}, R"({"error":"database not found: \"x\""})"},
      // 1.x, whole and escaped as JSON, and two of them.
      {400, kDrop, {1},
       R"({"error":"partial write: unable to parse 'm,station=A x=2i 2': bad dropped=1"})"},
      {400, kDrop, {0, 2},
       R"({"error":"unable to parse 'm,station=A\\ B x=3i 3': x\nunable to parse 'm,station=A x=1i 1': y"})"},
      // Cut where the answer was cut: enough to tell one point, or not.
      {400, kDrop, {2}, R"({"error":"partial write: unable to parse 'm,station=A\\ B x=)"},
      {400, kSplit, {}, R"({"error":"partial write: unable to parse 'm,station=A x=)"},
      // 2.x numbers its lines.
      {400, kDrop, {2},
       R"({"code":"invalid","message":"errors encountered on line(s):\nline 3: no field"})"},
      // Names no point (a field of another type), or names one not sent.
      {400, kSplit, {}, R"({"error":"partial write: field type conflict dropped=1"})"},
      {400, kSplit, {}, R"({"error":"unable to parse 'n x=1 5': bad"})"},
      {413, kSplit, {}, ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    const InfluxJudgement judgement = JudgeInfluxAnswer({c.status, c.body, ""}, batch);
    EXPECT_EQ(judgement.verdict, c.verdict) << c.status << " " << c.body;
    EXPECT_EQ(judgement.bad, c.bad) << c.status << " " << c.body;
  }
  // A single point the server refuses without a word is dropped.
  const auto one = std::vector<QueuedPoint>(batch.begin(), batch.begin() + 1);
  EXPECT_EQ(JudgeInfluxAnswer({400, "", ""}, one).verdict, kDrop);
}

// The points of some line protocol: series and time, to their fields as numbers.
using Points = std::map<std::string, std::map<std::string, double>>;
Points ParsePoints(const std::string& text, std::size_t* lines = nullptr) {
  Points points;
  for (const std::string& line : testing::Lines(text)) {
    if (line.empty()) continue;
    if (lines != nullptr) ++*lines;
    std::size_t fields_at = line.find(' ');
    while (fields_at != std::string::npos && fields_at > 0 && line[fields_at - 1] == '\\')
      fields_at = line.find(' ', fields_at + 1);  // a blank of the tag, escaped
    const std::size_t time_at = line.rfind(' ');
    auto& point = points[line.substr(0, fields_at) + " @" + line.substr(time_at + 1)];
    std::string fields = line.substr(fields_at + 1, time_at - fields_at - 1) + ",";
    for (std::size_t at = 0, comma; (comma = fields.find(',', at)) != std::string::npos;
         at = comma + 1) {
      const std::string field = fields.substr(at, comma - at);
      const std::size_t eq = field.find('=');
      point[field.substr(0, eq)] = std::stod(field.substr(eq + 1));
    }
  }
  return points;
}

// Recordings of one station whose times would overlap (the same modification
// time) follow on one after the other, so that no two records share a series and
// a time; the first keeps the times it has alone.
TEST(ReplayTimes, OverlappingRecordingsFollowOnOneAfterTheOther) {
  const testing::TempDir dir("influx-replay-times");
  std::string files;
  for (std::uint32_t k = 0; k < 3; ++k) {
    std::string name = "r";  // built up: GCC 12 warns wrongly of "r" + std::to_string(k)
    name += std::to_string(k) + ".kss";
    files += dir.WriteBytes(name, sample::MakePass({.frames = 150, .seed = 21 + k})) + " ";
    const timespec same[2] = {{1796562720, 0}, {1796562720, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / name).c_str(), same, 0), 0);
  }
  const std::string decode = std::string(ZEVRIN_DECODE_BINARY) + " --format influx --station Lab ";
  std::string alone, together;
  ASSERT_EQ(testing::RunShell(decode + dir.Path("r0.kss"), alone), 0);
  ASSERT_EQ(testing::RunShell(decode + files, together), 0);
  std::size_t lines = 0;
  EXPECT_EQ(ParsePoints(together, &lines).size(), lines);
  EXPECT_EQ(together.substr(0, alone.size()), alone);
}

class InfluxSenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.WriteBytes("pass.kss", sample::MakePass({.frames = 300}));
    const std::string args = "--station Lab\\ 1 --start-time 2026-12-06T13:12:00Z ";
    const testing::ToolRun run = testing::RunDecode(dir_, args + "--format influx " + Pass());
    ASSERT_EQ(run.status, 0);
    expected_ = run.out;
    ASSERT_TRUE(QueueNowhere(args));
    queued_ = Queued();
    ASSERT_GT(queued_, 100);
  }
  std::string Pass() const { return dir_.Path("pass.kss"); }
  // Decodes the pass into the archive with `args`, every record queued there.
  bool QueueNowhere(const std::string& args) const {
    const testing::ToolRun run = testing::QueueInfluxPoints(dir_, Archive(), args + Pass());
    EXPECT_EQ(run.status, 0) << run.err;
    return run.status == 0;
  }
  std::string Archive() const { return dir_.Path("a.sqlite"); }
  std::int64_t Queued() const {
    return std::stol(testing::Db(Archive()).One("SELECT count(*) FROM influx_points"));
  }
  // Every queued point was taken, and none twice.
  void ExpectEveryPointOnce() {
    std::size_t lines = 0;
    EXPECT_EQ(ParsePoints(Taken(), &lines), ParsePoints(expected_));
    EXPECT_EQ(lines, static_cast<std::size_t>(queued_));
  }
  std::unique_ptr<InfluxSender> Sender(const std::string& url, const std::string& token = "") {
    const InfluxTimings timings{.down = {50ms, 200ms},
                                .refused = {50ms, 200ms},
                                .gather = 20ms,
                                .batch_points = 40,
                                .request_timeout = 5s};
    std::string error;
    const auto target = InfluxTargetOf({true, url, "", "", token}, error);
    EXPECT_TRUE(target) << error;
    return std::make_unique<InfluxSender>(Archive(), *target, timings, nullptr,
                                          [this](const std::string& line) {
                                            std::lock_guard lock(mutex_);
                                            told_.push_back(line);
                                          });
  }
  // Waits until the queue is empty; false after 20 s.
  bool Drained(InfluxSender& sender) {
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    for (; Queued() > 0 && std::chrono::steady_clock::now() < give_up; sender.Wake())
      std::this_thread::sleep_for(20ms);
    if (Queued() != 0) ADD_FAILURE() << InfluxStatusDetails(sender.Status());
    return Queued() == 0;
  }
  // The bodies answered with a 2xx, in order.
  std::string Taken() const {
    std::string taken;
    for (const HttpRequest& r : server_.requests())
      if (r.answered / 100 == 2) taken += r.body;
    return taken;
  }
  std::vector<std::string> Told() {
    std::lock_guard lock(mutex_);
    return told_;
  }

  testing::TempDir dir_{"influx-sender"};
  std::string expected_;
  std::int64_t queued_ = 0;
  testing::HttpRecorder server_;
  std::mutex mutex_;
  std::vector<std::string> told_;
};

ScriptedAnswer Ok(const HttpRequest&) { return {204, ""}; }

// Every point once, as the decode tool's line protocol has it (a real as its
// shortest number: "25" for "25.0"), in batches no larger than asked; 1.x takes
// a user and password as Basic login.
TEST_F(InfluxSenderTest, EveryRecordGoesOutOnceInBatchesAsTheLineProtocolHasIt) {
  server_.Respond(Ok);
  auto sender = Sender(server_.url("/write?db=tarvelo"), "u:p");
  ASSERT_TRUE(Drained(*sender));
  ExpectEveryPointOnce();
  EXPECT_EQ(sender->Status().sent, static_cast<std::uint64_t>(queued_));
  const auto requests = server_.requests();
  EXPECT_GE(requests.size(), static_cast<std::size_t>(queued_) / 40);
  for (const HttpRequest& r : requests) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/write?db=tarvelo");
    EXPECT_THAT(r.headers.at("content-type"), HasSubstr("text/plain"));
    EXPECT_EQ(r.headers.at("authorization"), "Basic dTpw");
    EXPECT_LE(testing::Lines(r.body).size(), 40u);
  }
}

// A refused login, then a database down, then failing: every point is kept and
// in the end taken once; the refusal is told once, not at every try.
TEST_F(InfluxSenderTest, ARefusedLoginOrADatabaseDownOrFailingLosesNothing) {
  server_.Respond([](const HttpRequest&) {
    return ScriptedAnswer{401, R"({"error":"authorization failed"})"};
  });
  auto sender = Sender(server_.url("/write?db=tarvelo"));
  ASSERT_TRUE(server_.WaitFor(3, 10s));
  EXPECT_EQ(sender->Status().state, InfluxState::kRefused);
  EXPECT_THAT(InfluxStatusLine(sender->Status()), HasSubstr("HTTP 401"));
  EXPECT_EQ(Queued(), queued_);
  const auto told = Told();
  ASSERT_EQ(told.size(), 1u) << "told at every try";
  EXPECT_THAT(told[0], HasSubstr("authorization failed"));
  EXPECT_THAT(told[0], HasSubstr("nothing is dropped"));

  server_.Down();
  for (int i = 0; i < 200 && sender->Status().state != InfluxState::kUnreachable; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(sender->Status().state, InfluxState::kUnreachable);
  EXPECT_THAT(InfluxStatusLine(sender->Status()), HasSubstr("unreachable"));
  EXPECT_EQ(Queued(), queued_);
  std::atomic<int> failing = 3;
  server_.Respond([&](const HttpRequest& r) {
    return failing-- > 0 ? ScriptedAnswer{503, "busy"} : Ok(r);
  });
  server_.Up();
  ASSERT_TRUE(Drained(*sender));
  ExpectEveryPointOnce();
}

// The server refuses every batch that holds one point (a field of another type,
// say) without naming it: the batch is narrowed down to that point, which alone
// is dropped and told.
TEST_F(InfluxSenderTest, APointRefusedForGoodIsDroppedAloneAndTold) {
  const std::string bad = testing::Lines(expected_)[17];
  std::string bad_time = bad.substr(bad.rfind(' '));  // " <time>\n": one point's end
  bad_time += '\n';
  server_.Respond([&](const HttpRequest& r) {
    return r.body.find(bad_time) != std::string::npos
               ? ScriptedAnswer{400, R"({"error":"partial write: field type conflict dropped=1"})"}
               : Ok(r);
  });
  auto sender = Sender(server_.url("/write?db=tarvelo"));
  ASSERT_TRUE(Drained(*sender));
  Points expected = ParsePoints(expected_);
  expected.erase(ParsePoints(bad).begin()->first);
  EXPECT_EQ(ParsePoints(Taken()), expected);
  EXPECT_EQ(sender->Status().dropped, 1u);
  const auto told = Told();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_THAT(told[0], HasSubstr("field type conflict"));
  // The point is named by its first field, the frame number.
  const std::size_t number = bad.find("frame_number=");
  EXPECT_THAT(told[0], HasSubstr(bad.substr(number, bad.find(',', number) - number)));
}

// 2.x: its path, query and token. A batch in flight when the sender stops stays
// queued.
TEST_F(InfluxSenderTest, Version2SendsItsTokenAndAStoppedSenderKeepsItsBatch) {
  server_.Respond([](const HttpRequest&) { return ScriptedAnswer{503, ""}; });
  {
    auto sender = Sender(server_.url("/api/v2/write?org=club&bucket=sat"), "s3cret");
    ASSERT_TRUE(server_.WaitFor(1, 10s));
  }
  const HttpRequest first = server_.requests().front();
  EXPECT_EQ(first.target, "/api/v2/write?org=club&bucket=sat");
  EXPECT_EQ(first.headers.at("authorization"), "Token s3cret");
  EXPECT_EQ(Queued(), queued_);
}

// An archive of the version before the feed gains the queue when it is written
// to, and keeps its rows; what the old version kept is never queued.
TEST_F(InfluxSenderTest, AnArchiveOfTheVersionBeforeGainsTheQueueAndKeepsItsRows) {
  ASSERT_EQ(testing::Exec(Archive(), "DROP TABLE influx_points; PRAGMA user_version = 3;"), "");
  const std::string frames = testing::Db(Archive()).One("SELECT count(*) FROM frames");
  ASSERT_TRUE(QueueNowhere("--start-time 2026-12-07T13:12:00Z "));
  const testing::Db archive(Archive());
  EXPECT_EQ(archive.One("PRAGMA user_version"), "4");
  EXPECT_EQ(archive.One("SELECT count(*) FROM frames"), std::to_string(2 * std::stol(frames)));
  EXPECT_EQ(Queued(), queued_);  // the new run's records only
  EXPECT_EQ(archive.One("SELECT min(received_ms) >= 1796648400000 FROM influx_points q"
                        " JOIN frames f ON f.id = q.frame_id"),
            "1");
}

}  // namespace
}  // namespace zevrin
