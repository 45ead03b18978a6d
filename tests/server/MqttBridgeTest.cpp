// The MQTT bridge in this process against a real Mosquitto of the test's own, with a device
// played by the test: what it publishes, when, and what becomes of the messages on BASE/set.
#include "server/MqttBridge.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "MqttBroker.h"
#include "TestUtil.h"

namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

const std::string kBase = "orn312/site-a";

// The device side: a state the test sets, events it raises, commands it records and answers.
class FakeDevice {
public:
    server::MqttDevice Api() {
        server::MqttDevice d;
        d.state = [this] {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_state;
        };
        d.subscribe = [this](std::function<void()> changed,
                             std::function<void(const std::string&)> event) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_changed = std::move(changed);
            m_event = std::move(event);
            return std::function<void()>([this] {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_changed = nullptr;
                m_event = nullptr;
            });
        };
        d.command = [this](const std::string& command,
                           std::function<void(const std::string&)> done) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_commands.push_back(command);
            if (m_hold) {
                m_held.push_back(std::move(done));
                return;
            }
            const std::string error = m_error;
            lock.unlock();
            done(error);
        };
        return d;
    }
    void SetState(const std::string& state) {
        std::function<void()> changed;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_state = state;
            changed = m_changed;
        }
        if (changed)
            changed();
    }
    void Raise(const std::string& event) {
        std::function<void(const std::string&)> tell;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            tell = m_event;
        }
        if (tell)
            tell(event);
    }
    // Commands wait for Release while held.
    void Hold(bool hold) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hold = hold;
    }
    void Release(const std::string& error) {
        std::vector<std::function<void(const std::string&)>> held;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            held.swap(m_held);
        }
        for (auto& done : held)
            done(error);
    }
    void FailWith(const std::string& error) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_error = error;
    }
    std::vector<std::string> Commands() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_commands;
    }

private:
    std::mutex m_mutex;
    std::string m_state = R"({"link":"connected","main":"V1"})";
    std::function<void()> m_changed;
    std::function<void(const std::string&)> m_event;
    std::vector<std::string> m_commands;
    bool m_hold = false;
    std::vector<std::function<void(const std::string&)>> m_held;
    std::string m_error;
};

// The bridge's log, kept for the test.
class LogLines {
public:
    SchedulerService::Log Sink() {
        return [this](LogLevel, const std::string& text) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_text += text + "\n";
            m_cv.notify_all();
        };
    }
    bool WaitFor(const std::string& text, int waitMs, int count = 1) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, milliseconds(waitMs),
                             [&] { return testutil::Count(m_text, text) >= count; });
    }
    std::string Text() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_text;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::string m_text;
};

class MqttBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::path(testing::TempDir()) /
              ("orn312-mqtt-" + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        broker = std::make_unique<testutil::MqttBroker>(
            dir.string(),
            std::vector<testutil::MqttBroker::User>{
                {"site-a", "site-a-secret", {kBase + "/#", "homeassistant/+/orn312_site-a/#"}},
                {"dashboard", "dash-secret", {"#"}}});
        ASSERT_TRUE(broker->Start()) << broker->Log();
        watcher = std::make_unique<testutil::MqttClient>(broker->port, "dashboard", "dash-secret");
        ASSERT_TRUE(watcher->Connected());
        ASSERT_TRUE(watcher->Subscribe(kBase + "/#"));
    }
    void TearDown() override {
        bridge.reset();
        watcher.reset();
        broker.reset();
        fs::remove_all(dir);
    }
    // The bridge as the service's options make it (the broker's plain port unless url is given).
    void StartBridge(const std::string& password = "site-a-secret",
                     std::vector<std::string> extra = {}, std::string url = "") {
        std::vector<std::string> args = {
            "--mqtt",      url.empty() ? "mqtt://127.0.0.1:" + std::to_string(broker->port) : url,
            "--mqtt-base", kBase,
            "--mqtt-user", "site-a"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        server::MqttSettings s;
        std::string error;
        for (int i = 0; i < static_cast<int>(argv.size()); i += 2)
            ASSERT_EQ(
                server::TakeMqttOption(static_cast<int>(argv.size()), argv.data(), i, s, error), 2)
                << error;
        ASSERT_TRUE(server::CheckMqttSettings(s, error)) << error;
        m_password = password;
        bridge = std::make_unique<server::MqttBridge>(
            device.Api(), s,
            [this] {
                std::lock_guard<std::mutex> lock(m_passwordMutex);
                return m_password;
            },
            log.Sink());
        bridge->Start();
    }
    void SetPassword(const std::string& password) {
        std::lock_guard<std::mutex> lock(m_passwordMutex);
        m_password = password;
    }
    bool Set(const std::string& payload, bool retain = false) {
        return watcher->Publish(kBase + "/set", payload, 1, retain);
    }

    fs::path dir;
    std::unique_ptr<testutil::MqttBroker> broker;
    std::unique_ptr<testutil::MqttClient> watcher;
    FakeDevice device;
    LogLines log;
    std::unique_ptr<server::MqttBridge> bridge;
    std::mutex m_passwordMutex;
    std::string m_password;
};

}  // namespace

// Status and state retained, the state published on change only, events not retained, and
// "offline" on a clean stop.
TEST_F(MqttBridgeTest, PublishesStatusStateAndEvents) {
    ASSERT_TRUE(watcher->Subscribe("homeassistant/#"));
    StartBridge("site-a-secret", {"--mqtt-discovery", "homeassistant"});
    ASSERT_TRUE(watcher->WaitFor(kBase + "/status", "online", 5000)) << log.Text();
    ASSERT_TRUE(watcher->WaitFor(kBase + "/state", R"("main":"V1")", 2000));
    EXPECT_TRUE(log.WaitFor("MQTT: connected to mqtt://127.0.0.1:", 1000)) << log.Text();

    // A dashboard that comes later gets both from the broker.
    testutil::MqttClient late(broker->port, "dashboard", "dash-secret");
    ASSERT_TRUE(late.Subscribe(kBase + "/#"));
    const auto status = late.WaitFor(kBase + "/status", "online", 2000);
    const auto state = late.WaitFor(kBase + "/state", "V1", 2000);
    ASSERT_TRUE(status && state);
    EXPECT_TRUE(status->retain && state->retain);

    device.SetState(R"({"link":"connected","main":"HDMI"})");
    device.SetState(R"({"link":"connected","main":"HDMI"})");  // no change: nothing published
    device.Raise(R"({"event":"plan fired","source":"HDMI"})");
    const auto event = watcher->WaitFor(kBase + "/event", "plan fired", 2000);
    ASSERT_TRUE(event);
    EXPECT_FALSE(event->retain);
    ASSERT_TRUE(watcher->WaitFor(kBase + "/state", "HDMI", 2000));
    EXPECT_EQ(watcher->Count(kBase + "/state", "HDMI"), 1);

    // The dashboard's records of the wall, kept by the broker: a select of the source, the link
    // and the signal on air, each available while the status is online.
    ASSERT_TRUE(
        watcher->WaitFor("homeassistant/binary_sensor/orn312_site-a/signal/config", "", 2000));
    testutil::MqttClient records(broker->port, "dashboard", "dash-secret");
    ASSERT_TRUE(records.Subscribe("homeassistant/#"));
    for (const char* record : {"select/orn312_site-a/source", "binary_sensor/orn312_site-a/link",
                               "binary_sensor/orn312_site-a/signal"}) {
        const auto config =
            records.WaitFor(std::string("homeassistant/") + record + "/config",
                            R"("availability_topic":")" + kBase + "/status\"", 2000);
        ASSERT_TRUE(config) << record << "\n" << broker->Log();
        EXPECT_TRUE(config->retain);
        EXPECT_NE(config->payload.find(R"("state_topic":")" + kBase + "/state\""),
                  std::string::npos);
    }
    EXPECT_TRUE(watcher->WaitFor(
        "homeassistant/select/orn312_site-a/source/config",
        R"("options":["V1","V2","VGA1","VGA2","HDMI","DVI","DP","EXT.","YPbPr"])", 100));

    bridge->Stop();
    const auto offline = watcher->WaitFor(kBase + "/status", "offline", 2000);
    ASSERT_TRUE(offline);
    testutil::MqttClient after(broker->port, "dashboard", "dash-secret");
    ASSERT_TRUE(after.Subscribe(kBase + "/status"));
    const auto kept = after.WaitFor(kBase + "/status", "offline", 2000);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->retain);
}

// Each message on BASE/set: carried out once per id and answered; a repeat is answered with the
// first answer; what has no usable id, is retained, too large or no JSON is logged and left.
TEST_F(MqttBridgeTest, CarriesOutEachIdOnceAndRefusesWhatItCannotUse) {
    StartBridge();
    ASSERT_TRUE(watcher->WaitFor(kBase + "/status", "online", 5000)) << log.Text();

    const std::string cmd = R"("switch":{"source":"HDMI"})";
    device.Hold(true);
    ASSERT_TRUE(Set(R"({"id":"a1",)" + cmd + "}"));
    ASSERT_TRUE(Set(R"({"id":"a1",)" + cmd + "}"));  // QoS 1 delivered it again meanwhile
    ASSERT_TRUE(Set(R"({"id":"b",)" + cmd + "}"));
    for (int i = 0; i < 200 && device.Commands().size() < 2; ++i)
        std::this_thread::sleep_for(milliseconds(10));
    ASSERT_EQ(device.Commands().size(), 2u);  // a1 once, then b: the repeat was seen between
    device.Release("");
    ASSERT_TRUE(watcher->WaitFor(kBase + "/result", R"({"id":"a1","ok":true})", 2000, 1));
    device.Hold(false);
    ASSERT_TRUE(Set(R"({"id":"a1",)" + cmd + "}"));  // and once more, after the answer
    ASSERT_TRUE(watcher->WaitFor(kBase + "/result", R"("a1")", 2000, 2));
    ASSERT_EQ(device.Commands().size(), 2u);
    EXPECT_EQ(device.Commands()[0], "{" + cmd + "}");

    device.FailWith("the processor is not connected");
    ASSERT_TRUE(Set(R"({"id":7,"switch":{"source":"DVI"}})"));
    EXPECT_TRUE(watcher->WaitFor(kBase + "/result",
                                 R"({"error":"the processor is not connected","id":7,"ok":false})",
                                 2000));

    const struct {
        std::string payload;
        bool retain;
        std::string logged;
    } refused[] = {
        {"{not json", false, "that is no JSON object"},
        {R"(["switch"])", false, "that is no JSON object"},
        {R"({"switch":{"source":"DP"}})", false, "without a usable id"},
        {R"({"id":"","switch":{"source":"DP"}})", false, "without a usable id"},
        {R"({"id":{"x":1},"switch":{"source":"DP"}})", false, "without a usable id"},
        {R"({"id":"r1","switch":{"source":"DP"}})", true,
         "a retained message on " + kBase + "/set ignored"},
        {R"({"id":"big","pad":")" + std::string(65519, 'x') + "\"}", false,
         "a message of 65540 bytes on " + kBase + "/set refused (at most 65536)"},
        {std::string(65536, '['), false, "that is no JSON object"},
    };
    for (const auto& r : refused) {
        ASSERT_TRUE(Set(r.payload, r.retain));
        EXPECT_TRUE(log.WaitFor(r.logged, 2000)) << r.logged << "\n" << log.Text();
    }
    // A megabyte never reaches the bridge: the broker keeps to the largest packet it asked for.
    ASSERT_TRUE(Set(R"({"id":"huge","pad":")" + std::string(1 << 20, 'x') + "\"}"));
    EXPECT_TRUE(broker->WaitForLog("Dropping too large outgoing PUBLISH for " + kBase, 2000));
    // The retained message stays with the broker: a later connection does not get it either.
    ASSERT_TRUE(Set(R"({"id":"after","switch":{"source":"DP"}})"));
    ASSERT_TRUE(watcher->WaitFor(kBase + "/result", R"("after")", 2000));
    EXPECT_EQ(device.Commands().size(), 4u);
    EXPECT_EQ(watcher->Count(kBase + "/result", ""), 6);
}

// A wrong password: one line per attempt, 1 s then 2 s apart, and connected once it is right.
TEST_F(MqttBridgeTest, AWrongPasswordIsSaidAtEachAttempt) {
    StartBridge("wrong");
    const std::string refused = "MQTT: mqtt://127.0.0.1:" + std::to_string(broker->port) +
                                " refused the connection as " + kBase + ", user site-a: ";
    ASSERT_TRUE(log.WaitFor(refused, 3000, 2)) << log.Text();
    const std::string text = log.Text();
    EXPECT_NE(text.find("; trying again in 1 s\n"), std::string::npos) << text;
    EXPECT_NE(text.find("; trying again in 2 s\n"), std::string::npos) << text;
    SetPassword("site-a-secret");
    EXPECT_TRUE(watcher->WaitFor(kBase + "/status", "online", 8000)) << log.Text();
    EXPECT_TRUE(log.WaitFor("MQTT: connected to", 1000));
}

// The broker goes away and comes back: one line for the loss; what happened meanwhile is not
// replayed, the state is published as it is now and the status is online again.
TEST_F(MqttBridgeTest, ConnectsAgainAfterTheBrokerCameBack) {
    StartBridge();
    ASSERT_TRUE(watcher->WaitFor(kBase + "/status", "online", 5000)) << log.Text();
    watcher.reset();
    broker->Stop();
    ASSERT_TRUE(log.WaitFor("MQTT: connection to mqtt://127.0.0.1:", 3000)) << log.Text();
    device.SetState(R"({"link":"connected","main":"DP"})");
    device.Raise(R"({"event":"plan fired","source":"DP"})");
    ASSERT_TRUE(broker->Start());
    watcher = std::make_unique<testutil::MqttClient>(broker->port, "dashboard", "dash-secret");
    ASSERT_TRUE(watcher->Subscribe(kBase + "/#"));
    EXPECT_TRUE(watcher->WaitFor(kBase + "/status", "online", 5000)) << log.Text();
    EXPECT_TRUE(watcher->WaitFor(kBase + "/state", R"("main":"DP")", 2000));
    EXPECT_TRUE(log.WaitFor("MQTT: connected to", 1000, 2));
    EXPECT_EQ(testutil::Count(log.Text(), "MQTT: connection to"), 1) << log.Text();
    EXPECT_EQ(watcher->Count(kBase + "/event", ""), 0);
}

// Ids are kept 10 minutes, at most kMaxIds of them; one under way is never forgotten.
TEST(RecentCommands, KeepsIdsTenMinutesAndBounded) {
    using Seen = server::RecentCommands::Seen;
    server::RecentCommands recent;
    std::string answer;
    EXPECT_EQ(recent.Begin("\"a\"", 0, answer), Seen::New);
    EXPECT_EQ(recent.Begin("\"a\"", 1000, answer), Seen::Running);
    EXPECT_EQ(recent.Finish("\"a\"", "first"), 2);
    EXPECT_EQ(recent.Begin("\"a\"", 599999, answer), Seen::Answered);
    EXPECT_EQ(answer, "first");
    EXPECT_EQ(recent.Begin("\"a\"", 600000, answer), Seen::New);

    server::RecentCommands full;
    for (size_t i = 0; i < server::RecentCommands::kMaxIds; ++i) {
        ASSERT_EQ(full.Begin(std::to_string(i), 1, answer), Seen::New);
        if (i > 0)
            full.Finish(std::to_string(i), "done");
    }
    EXPECT_EQ(full.Begin("one more", 2, answer), Seen::Full);
    // The first is still under way 10 minutes on: kept, and so is everything after it.
    EXPECT_EQ(full.Begin("one more", 600001, answer), Seen::Full);
    full.Finish("0", "done");
    EXPECT_EQ(full.Begin("one more", 600001, answer), Seen::New);
    EXPECT_EQ(full.Size(), 1u);
}

// mqtts:// checks the broker's certificate: against the system's CAs the test's own broker is
// refused, and the log says why; with --mqtt-ca naming the CA that signed it, connected.
TEST_F(MqttBridgeTest, TlsChecksTheBrokersCertificate) {
    broker->Stop();
    ASSERT_TRUE(broker->AddTlsListener());
    ASSERT_TRUE(broker->Start()) << broker->Log();
    watcher = std::make_unique<testutil::MqttClient>(broker->port, "dashboard", "dash-secret");
    ASSERT_TRUE(watcher->Subscribe(kBase + "/#"));
    const std::string url = "mqtts://127.0.0.1:" + std::to_string(broker->tlsPort);

    StartBridge("site-a-secret", {}, url);
    EXPECT_TRUE(log.WaitFor("MQTT: cannot connect to " + url + ": ", 5000)) << log.Text();
    EXPECT_NE(log.Text().find("certificate verify failed"), std::string::npos) << log.Text();
    bridge.reset();
    EXPECT_EQ(watcher->Count(kBase + "/status", "online"), 0);

    StartBridge("site-a-secret", {"--mqtt-ca", (dir / "ca.crt").string()}, url);
    EXPECT_TRUE(watcher->WaitFor(kBase + "/status", "online", 5000)) << log.Text();
    EXPECT_TRUE(log.WaitFor("MQTT: connected to " + url, 1000));
}

// Options that cannot work are refused with one line before anything starts.
TEST(MqttOptions, BadValuesAreRefusedWithOneLine) {
    const struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"--mqtt", "tcp://broker:1883"}, "give the broker as mqtt://HOST:PORT"},
        {{"--mqtt", "mqtt://broker:0"}, "the broker's port must be 1..65535, not 0"},
        {{"--mqtt", "mqtt://user:secret@broker:1883"}, "no user or password in the broker's"},
        {{"--mqtt", "mqtt://:1883"}, "give the broker as"},
        {{"--mqtt-base", "orn312/+"}, "the base orn312/+ is no topic to publish under"},
        {{"--mqtt-base", "/orn312"}, "is no topic to publish under"},
        {{"--mqtt-keepalive", "4"}, "--mqtt-keepalive takes 5..65535 seconds, not 4"},
        {{"--mqtt-user"}, "--mqtt-user takes a value"},
        {{"--mqtt", "mqtt://broker", "--mqtt-ca", "/etc/hostname"},
         "--mqtt-ca needs a broker at "
         "mqtts://"},
        {{"--mqtt", "mqtts://broker", "--mqtt-ca", "/no/such/ca.crt"},
         "cannot read the CA file "
         "/no/such/ca.crt"},
        {{"--mqtt-user", "site"}, "the --mqtt-... options need --mqtt"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        server::MqttSettings s;
        std::string error;
        bool refused = false;
        for (int i = 0; i < static_cast<int>(argv.size()) && !refused;) {
            const int taken =
                server::TakeMqttOption(static_cast<int>(argv.size()), argv.data(), i, s, error);
            refused = taken < 0;
            i += std::max(taken, 1);
        }
        if (!refused)
            refused = !server::CheckMqttSettings(s, error);
        EXPECT_TRUE(refused) << c.says;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
    // The default base names the machine.
    server::MqttSettings s;
    std::string error;
    std::vector<std::string> args = {"--mqtt", "mqtt://[::1]"};
    std::vector<char*> argv = {args[0].data(), args[1].data()};
    ASSERT_EQ(server::TakeMqttOption(2, argv.data(), 0, s, error), 2) << error;
    ASSERT_TRUE(server::CheckMqttSettings(s, error)) << error;
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    EXPECT_EQ(s.base, std::string("orn312/") + host);
    EXPECT_EQ(s.host, "::1");
    EXPECT_EQ(s.port, 1883);
}

// A broker's address that takes the connection and never answers (a hung broker) holds neither
// the bridge's stop nor anything else: Stop returns within a few seconds, with or without TLS.
TEST_F(MqttBridgeTest, AHungBrokerDoesNotHoldTheStop) {
    testutil::Listener hung;  // the kernel takes connections; nobody ever reads them
    for (const char* scheme : {"mqtt://", "mqtts://"}) {
        StartBridge("site-a-secret", {},
                    scheme + std::string("127.0.0.1:") + std::to_string(hung.port));
        // The address probed, then libmosquitto's connection, which waits for an answer.
        const int probe = hung.Accept(5000);
        const int held = hung.Accept(5000);
        ASSERT_GE(held, 0) << scheme << log.Text();
        const auto start = steady_clock::now();
        bridge->Stop();
        EXPECT_LT(steady_clock::now() - start, milliseconds(server::MqttBridge::kStopMs + 1500))
            << scheme;
        bridge.reset();
        ::close(probe);
        ::close(held);
    }
}

// Two services given one base take the client id from each other: each says so and waits longer
// each time, instead of both reconnecting every second.
TEST_F(MqttBridgeTest, TwoServicesWithOneBaseAreSaidAndBackOff) {
    StartBridge();
    ASSERT_TRUE(watcher->WaitFor(kBase + "/status", "online", 5000)) << log.Text();
    auto first = std::move(bridge);
    StartBridge();
    const std::string said =
        " s after connecting; trying again in 4 s (does another client "
        "connect as " +
        kBase + "?)";
    EXPECT_TRUE(log.WaitFor(said, 10000)) << log.Text();
    first.reset();
}
