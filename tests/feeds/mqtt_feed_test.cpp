// zevrinkiss-decode publishing to a Mosquitto broker the test runs on 127.0.0.1:
// every record as the archive keeps it, a broker that goes away and comes back
// (and the last will when killed), a refused login and a broker that is not there.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "sample/sample_pass.h"
#include "support/archive_db.h"
#include "support/fakes.h"
#include "support/mosquitto_broker.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace zevrin {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testing::WaitUntil;
using Json = nlohmann::json;

using testing::Count;

class MqttFeedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::MosquittoInstalled()) GTEST_SKIP() << "mosquitto is not installed (setup.sh)";
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  std::string Err() const { return dir_.Contents("err.txt"); }
  // Runs the tool to its end; its exit status.
  int Run(std::vector<std::string> args) {
    args.insert(args.begin(), ZEVRIN_DECODE_BINARY);
    EXPECT_TRUE(tool_.Start(args, Path("out.txt"), Path("err.txt")));
    // The run ends by itself: a signal of 0 only waits.
    const int status = tool_.Stop(0, 60s);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  testing::TempDir dir_{"mqtt-feed"};
  testing::ToolProcess tool_;
};

// A JSON value against the archive's text of it ("NULL" for none).
void ExpectSameValue(const Json& value, const std::string& stored, const std::string& column) {
  if (stored == "NULL") {
    EXPECT_TRUE(value.is_null()) << column;
  } else if (value.is_string()) {
    EXPECT_EQ(value.get<std::string>(), stored) << column;
  } else if (value.is_number_integer()) {
    EXPECT_EQ(std::to_string(value.get<std::int64_t>()), stored) << column;
  } else {
    // A real stays one in every message, even when whole.
    ASSERT_TRUE(value.is_number_float()) << column << ": " << value.dump();
    EXPECT_DOUBLE_EQ(value.get<double>(), std::stod(stored)) << column;
  }
}

// Every record of a pass reaches the subscriber with the archive's column names
// and values, and the run says "online" first and "offline" at its end.
TEST_F(MqttFeedTest, EveryRecordArrivesAsTheArchiveKeepsIt) {
  testing::MosquittoBroker broker(dir_.path());
  ASSERT_TRUE(broker.Start());
  testing::Subscriber subscriber(broker.port());
  ASSERT_TRUE(subscriber.WaitSubscribed());
  dir_.WriteBytes("pass.kss", sample::MakePass({.frames = 400}));
  ASSERT_EQ(
      Run({"--station", "GS/1", "--start-time", "2026-12-06T13:12:00Z", "--archive", Path("a.db"),
           "--mqtt", "mqtt://127.0.0.1:" + std::to_string(broker.port()), Path("pass.kss")}),
      0)
      << Err();
  const testing::Db db(Path("a.db"));
  std::size_t records = 0;
  for (const std::string table : {"power_housekeeping", "system_housekeeping"}) {
    const std::string topic = "zevrinkiss/GS_1/" + table;
    const auto rows = db.Rows("SELECT * FROM " + table + " ORDER BY frame_id");
    ASSERT_FALSE(rows.empty());
    ASSERT_TRUE(WaitUntil([&] { return subscriber.On(topic).size() >= rows.size(); }, 20s));
    const std::vector<std::string> payloads = subscriber.On(topic);
    ASSERT_EQ(payloads.size(), rows.size());
    const auto names = db.Rows("SELECT name FROM pragma_table_info('" + table + "')");
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const Json record = Json::parse(payloads[r]);
      EXPECT_EQ(record["station"], "GS/1");
      // Every column but the archive's own frame number, under its name.
      EXPECT_EQ(record.size(), names.size() - 1 + 1);  // + "station"
      for (std::size_t c = 0; c < names.size(); ++c) {
        if (names[c][0] == "frame_id") continue;
        ASSERT_TRUE(record.contains(names[c][0])) << names[c][0];
        ExpectSameValue(record[names[c][0]], rows[r][c], names[c][0]);
      }
    }
    records += rows.size();
  }
  // The satellite's frames, as received, each one of the archive's.
  std::set<std::string> archived;
  for (const auto& row : db.Rows("SELECT hex(bytes) FROM frames")) archived.insert(row[0]);
  const std::vector<std::string> frames = subscriber.On("zevrinkiss/GS_1/frames");
  EXPECT_GE(frames.size(), records);
  for (const std::string& frame : frames) EXPECT_EQ(archived.count(Json::parse(frame)["hex"]), 1u);
  EXPECT_THAT(subscriber.On("zevrinkiss/GS_1/status"), ::testing::ElementsAre("online", "offline"));
  EXPECT_THAT(Err(), HasSubstr("0 could not be published"));
}

// The broker stopped and started again while frames come: the loss is told once,
// the return once, and every record of the whole run arrives. Killed at the end,
// the station leaves its last will.
TEST_F(MqttFeedTest, ABrokerThatGoesAwayLosesNothing) {
  testing::MosquittoBroker broker(dir_.path(), "", "", true);
  ASSERT_TRUE(broker.Start());
  // The dashboard is away with the broker; the broker keeps its session and what
  // comes for it, and it reconnects by itself.
  testing::Subscriber subscriber(broker.port(), "dashboard", true);
  ASSERT_TRUE(subscriber.WaitSubscribed());
  testing::KissServer tnc;
  ASSERT_TRUE(
      tool_.Start({ZEVRIN_DECODE_BINARY, "--station", "LIVE", "--connect",
                   "127.0.0.1:" + std::to_string(tnc.port()), "--mqtt",
                   "mqtt://127.0.0.1:" + std::to_string(broker.port()), "--archive", Path("a.db")},
                  Path("out.txt"), Path("err.txt")));
  ASSERT_TRUE(tnc.Accept(10000));
  const std::vector<sample::Bytes> frames =
      testing::LoggedFrames(sample::MakePass({.frames = 300}));
  // A few milliseconds apart, so that each record has a time of its own.
  const auto send = [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) {
      ASSERT_TRUE(tnc.Send(frames[k]));
      std::this_thread::sleep_for(3ms);
    }
  };
  const std::string topic = "zevrinkiss/LIVE/system_housekeeping";
  send(0, 100);
  ASSERT_TRUE(WaitUntil([&] { return !subscriber.On(topic).empty(); }, 20s)) << Err();
  broker.Stop();
  ASSERT_TRUE(WaitUntil([&] { return Count(Err(), "lost the MQTT broker") == 1; }, 20s)) << Err();
  send(100, 200);  // while the broker is away
  ASSERT_TRUE(broker.Start());
  ASSERT_TRUE(WaitUntil([&] { return Count(Err(), "again") == 1; }, 40s)) << Err();
  send(200, frames.size());
  tnc.CloseClient();  // every frame has been read once the loss is told
  ASSERT_TRUE(WaitUntil([&] { return Count(Err(), "lost (closed by the server)") == 1; }, 20s));
  std::set<std::string> archived, received;
  const auto same = [&] {
    archived.clear();
    for (const auto& row :
         testing::Db(Path("a.db")).Rows("SELECT received_ms FROM system_housekeeping"))
      archived.insert(row[0]);
    received.clear();
    for (const std::string& p : subscriber.On(topic))
      received.insert(std::to_string(Json::parse(p)["received_ms"].get<std::int64_t>()));
    return received == archived;
  };
  // The same for a while: the archive has committed what the broker was sent.
  EXPECT_TRUE(
      WaitUntil([&] { return same() && (std::this_thread::sleep_for(500ms), same()); }, 20s))
      << received.size() << " of " << archived.size() << " records\n"
      << Err();
  ASSERT_GT(archived.size(), 20u);
  const auto status = [&] {
    const auto said = subscriber.On("zevrinkiss/LIVE/status");
    return said.empty() ? "" : said.back();
  };
  EXPECT_EQ(status(), "online");
  tool_.Stop(SIGKILL);
  EXPECT_TRUE(WaitUntil([&] { return status() == "offline"; }, 20s));
  EXPECT_TRUE(same()) << "nothing archived but not sent before the kill";
  EXPECT_EQ(Count(Err(), "lost the MQTT broker"), 1u) << Err();
  EXPECT_EQ(Count(Err(), "connected to the MQTT broker"), 1u) << Err();
}

// A refused login and a broker that is not there are told once each; the decoding
// goes on to the end as without the feed.
TEST_F(MqttFeedTest, ARefusedLoginOrAMissingBrokerIsToldAndLosesNothingElse) {
  testing::MosquittoBroker broker(dir_.path(), "station", "right");
  ASSERT_TRUE(broker.Start());
  dir_.WriteBytes("pass.kss", sample::MakePass({.frames = 200}));
  ASSERT_EQ(Run({"--format", "csv", Path("pass.kss")}), 0);
  const std::string want = dir_.Contents("out.txt");
  const std::string port = std::to_string(broker.port());

  ASSERT_EQ(Run({"--format", "csv", "--mqtt", "mqtt://station:wrong@127.0.0.1:" + port,
                 Path("pass.kss")}),
            0);
  EXPECT_EQ(dir_.Contents("out.txt"), want);
  EXPECT_EQ(Count(Err(), "refused the connection"), 1u) << Err();
  EXPECT_THAT(Err(), HasSubstr("not authorised"));
  EXPECT_THAT(Err(), ::testing::Not(HasSubstr("wrong")));  // the password is never shown

  const std::string nobody = std::to_string(testing::KissServer::FreePort());
  ASSERT_EQ(Run({"--format", "csv", "--mqtt", "mqtt://127.0.0.1:" + nobody, Path("pass.kss")}), 0);
  EXPECT_EQ(dir_.Contents("out.txt"), want);
  EXPECT_EQ(Count(Err(), "cannot reach the MQTT broker 127.0.0.1:" + nobody), 1u) << Err();

  // The right password, from the environment, is taken.
  testing::Subscriber subscriber(broker.port(), "", false, "station", "right");
  ASSERT_TRUE(subscriber.WaitSubscribed());
  ::setenv("ZEVRINKISS_MQTT_PASSWORD", "right", 1);
  ASSERT_EQ(Run({"--format", "csv", "--station", "S", "--mqtt", "mqtt://station@127.0.0.1:" + port,
                 Path("pass.kss")}),
            0);
  ::unsetenv("ZEVRINKISS_MQTT_PASSWORD");
  EXPECT_THAT(Err(), HasSubstr("0 could not be published"));
  EXPECT_TRUE(
      WaitUntil([&] { return !subscriber.On("zevrinkiss/S/power_housekeeping").empty(); }, 10s));
}

// A certificate authority of the test's own and a certificate for 127.0.0.1 it
// signed, made with openssl in `dir`; false when they could not be made.
bool MakeCertificates(const testing::TempDir& dir) {
  const std::string d = dir.string();
  dir.Write("ext.cnf", "subjectAltName=IP:127.0.0.1\n");
  const std::string command =
      "cd " + d + " && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=TestCA " +
      "-keyout ca.key -out ca.pem && openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 " +
      "-keyout server.key -out server.csr && openssl x509 -req -in server.csr -CA ca.pem " +
      "-CAkey ca.key -CAcreateserial -days 2 -extfile ext.cnf -out server.pem && " +
      "chmod 644 server.key";
  return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0;
}

// Over TLS with the broker's authority the records arrive; with the system's
// authorities, which do not know it, the failure is told once.
TEST_F(MqttFeedTest, TlsWithTheBrokersAuthority) {
  ASSERT_TRUE(MakeCertificates(dir_)) << "openssl is installed by setup.sh";
  testing::MosquittoBroker broker(dir_.path());
  const std::string tls_port =
      std::to_string(broker.AddTlsListener(Path("server.pem"), Path("server.key")));
  ASSERT_TRUE(broker.Start());
  testing::Subscriber subscriber(broker.port());
  ASSERT_TRUE(subscriber.WaitSubscribed());
  dir_.WriteBytes("pass.kss", sample::MakePass({.frames = 100}));
  const std::string url = "mqtts://127.0.0.1:" + tls_port;
  ASSERT_EQ(Run({"--station", "T", "--mqtt", url, "--mqtt-ca", Path("ca.pem"), Path("pass.kss")}),
            0);
  EXPECT_THAT(Err(), HasSubstr("0 could not be published"));
  EXPECT_FALSE(subscriber.On("zevrinkiss/T/system_housekeeping").empty());

  ASSERT_EQ(Run({"--format", "csv", "--mqtt", url, Path("pass.kss")}), 0);
  EXPECT_EQ(Count(Err(), "cannot reach the MQTT broker 127.0.0.1:" + tls_port), 1u) << Err();
}

}  // namespace
}  // namespace zevrin
