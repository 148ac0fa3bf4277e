/*
 * Runs demo servers on loopback and watches, through the kernel's thread names, that each feed
 * begins with its server and ends with it. The other tests need no server: they drive the event
 * source and the request API directly. Feed, subscribers and tests share one state guarded by its
 * mutex, so a test takes that lock before it reads or fills the state. Anything that happens on
 * the feed's thread is polled for with a time limit, while direct calls are checked at once.
 */
#include "corvane/host/demo_server.hpp"

#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <thread>

#include "corvane/host/config.hpp"
#include "corvane/host/demo_clients.hpp"
#include "corvane/host/demo_host_line.hpp"
#include "corvane/testing/temp_dir.hpp"

namespace corvane::host {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Threads of this process whose kernel name is `name`.
int threads_named(const std::string& name) {
    // A failed opendir gives -1, which no count of threads can equal. The kernel keeps at most 15
    // characters of a thread name, so a longer name passed here would match nothing;
    // "corvane-demo" has 12.
    int n = 0;
    DIR* d = opendir("/proc/self/task");
    if (!d) return -1;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        // A thread may end between readdir and this open. The stream then fails, comm stays empty
        // and the thread is not counted. getline also drops the newline that ends the comm file,
        // which the comparison below depends on.
        std::ifstream f(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string comm;
        std::getline(f, comm);
        n += comm == name;
    }
    closedir(d);
    return n;
}

// Generous for sanitizer builds on a loaded machine; ends as soon as `cond` holds.
bool eventually(const std::function<bool()>& cond, std::chrono::milliseconds limit = 20000ms) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(10ms);
    }
    // One last check after the deadline, so a condition that came true during the final sleep
    // still counts, and a limit of zero still tests once.
    return cond();
}

TEST(DemoServer, StartsOnLoopbackWithItsNamedFeedAndStops) {
    // Counts are compared with this baseline rather than with 0 and 1, so feeds that were already
    // running do not disturb the test.
    const int before = threads_named("corvane-demo");
    auto demo = demo_server_start_hf({.ui_build = "0123456789abcdef"});
    ASSERT_TRUE(demo.ok()) << demo.error();
    EXPECT_TRUE((*demo)->address().starts_with("127.0.0.1:"));
    EXPECT_NE((*demo)->port(), 0);
    // The thread names itself once it runs.
    EXPECT_TRUE(eventually([&] { return threads_named("corvane-demo") == before + 1; }));
    // The feed runs: status messages follow after a few passes.
    EXPECT_TRUE(eventually([&] {
        // The feed changes this state on its own thread. The lock lives only as long as one poll,
        // which leaves the feed free to advance between polls; holding it across the wait would
        // stall the very progress awaited.
        MutexLock lock((*demo)->state()->mu);
        return demo_uptime((*demo)->state()->state) > 0.3;
    }));
    (*demo)->stop();
    EXPECT_TRUE((*demo)->feed_ended()) << "stop returns once the feed has ended";
    EXPECT_TRUE(eventually([&] { return threads_named("corvane-demo") == before; }));
}

TEST(DemoServer, AStopRightAfterTheStartWaitsForTheFeed) {
    // The feed builds the HF tables first; a process that ends right after
    // stop must not free them under a feed still building them.
    for (int i = 0; i < 5; ++i) {
        // Whether stop overtakes the feed's start depends on thread scheduling, so the pair is run
        // five times to give the race more chances to show.
        auto demo = demo_server_start_hf();
        ASSERT_TRUE(demo.ok()) << demo.error();
        (*demo)->stop();
        EXPECT_TRUE((*demo)->feed_ended()) << "run " << i;
    }
}

TEST(DemoServer, AFailedServerStartStopsTheFeed) {
    auto first = demo_server_start_hf();
    ASSERT_TRUE(first.ok()) << first.error();
    // The first feed must have named itself before the baseline is taken. Otherwise the baseline
    // could be 0, the name would appear later, and the checks for an unchanged count would wait
    // for a 0 that never comes while the first server runs.
    ASSERT_TRUE(eventually([&] { return threads_named("corvane-demo") >= 1; }));
    const int before = threads_named("corvane-demo");
    // The first server still holds this port, so the second start has to fail at the bind,
    // whatever its mode.
    auto second = demo_server_start("127.0.0.1", (*first)->port(), std::nullopt, DemoMode::FmWide);
    ASSERT_FALSE(second.ok());
    EXPECT_TRUE(second.error().starts_with("demo status port 127.0.0.1:")) << second.error();
    EXPECT_TRUE(eventually([&] { return threads_named("corvane-demo") == before; }));
    // A network-reachable bind without a token is refused the same way.
    auto open = demo_server_start("0.0.0.0", 0, std::nullopt, DemoMode::Hf);
    ASSERT_FALSE(open.ok());
    EXPECT_TRUE(eventually([&] { return threads_named("corvane-demo") == before; }));
}

TEST(DemoServer, FmModeNames) {
    EXPECT_EQ(demo_fm_mode("NBFM"), DemoMode::FmNarrow);
    EXPECT_EQ(demo_fm_mode("W"), DemoMode::FmWide);
    // Names are matched whole: a leading space is not trimmed away, and "wfm" is unknown although
    // "W" is accepted.
    EXPECT_EQ(demo_fm_mode(" wide"), std::nullopt);
    EXPECT_EQ(demo_fm_mode("wfm"), std::nullopt);
}

TEST(DemoEventSource, BacklogFirstThenLive) {
    auto shared = std::make_shared<SharedDemoState>();
    auto bus = std::make_shared<web::EventBus>();
    {
        // The inner block gives the mutex back before the source is used. The events collected in
        // out are never put on the bus, so whatever the subscriber gets below comes from what the
        // state itself has kept.
        MutexLock lock(shared->mu);
        shared->state = make_demo_state(DemoMode::Hf);
        DemoOut out;
        demo_host_line(shared->state, "#", "one", out);
        demo_activity_events(shared->state, {ActivityRecord{"act", "info", 1}}, out);
        demo_host_line(shared->state, "#", "two", out);
    }
    DemoEventSource src(shared, bus, "0123456789abcdef");
    auto sub = src.subscribe();
    std::vector<std::string> types;
    for (const auto& m : sub.backlog) {
        json j = json::parse(*m);
        types.push_back(j["type"].get<std::string>() + (j.contains("text") ? ":" + j["text"].get<std::string>() : ""));
    }
    // The backlog is grouped by kind, not by time: "act" was recorded between "one" and "two" but
    // follows both log lines.
    EXPECT_EQ(types, (std::vector<std::string>{"hello", "history", "log:one", "log:two", "activity:act"}));
    EXPECT_EQ(bus->subscriber_count(), 1u);

    // A client's request: the log lines go to everyone, the reply to the sender.
    auto other = web::event_bus_subscribe(*bus);
    // The command yields two log lines, its echo and "OK", which both subscribers receive. The
    // sender alone gets the reply as a third message, after the lines.
    src.on_message(json{{"cmd", "host"}, {"line", "LISTEN ON"}, {"id", 3}}, sub.sender);
    web::Message m;
    std::vector<json> mine, theirs;
    while (sub.receiver.try_recv(m) == web::RecvStatus::Message) mine.push_back(json::parse(*m));
    while (other.receiver.try_recv(m) == web::RecvStatus::Message) theirs.push_back(json::parse(*m));
    ASSERT_EQ(mine.size(), 3u);
    EXPECT_EQ(mine[0]["text"], "LISTEN ON");
    // The JSON library sorts object keys, so comparing the whole dumped text is stable.
    EXPECT_EQ(mine[2].dump(), R"({"cmd":"host","id":3,"ok":true,"text":"","type":"reply"})");
    ASSERT_EQ(theirs.size(), 2u);
    EXPECT_EQ(theirs[1]["text"], "OK");
    MutexLock lock(shared->mu);
    EXPECT_TRUE(shared->state.listen);
}

TEST(DemoApi, NamesListsAndDownloads) {
    DemoApi api("0123456789abcdef");
    EXPECT_EQ(api.names(), (std::vector<std::string>{"ui_hints", "engine_state", "config_get", "config_put",
                                                     "config_check", "config_parse", "config_export", "list_devices",
                                                     "list_trusdx", "list_hid", "usb_devices"}));
    auto hints = api.call("ui_hints", json::object());
    ASSERT_TRUE(hints.ok());
    EXPECT_EQ((*hints)["demo"], true);
    EXPECT_EQ((*hints)["mode"], "engine");
    EXPECT_EQ((*hints)["ui_build"], "0123456789abcdef");
    // One entry for each of the eleven names listed above; a new endpoint changes both checks.
    EXPECT_EQ((*hints)["endpoints"].size(), 11u);
    EXPECT_EQ(api.call("list_hid", json::object()).value(), json::array());
    EXPECT_EQ(api.call("usb_devices", json::object()).value().dump(), R"({"devices":[],"generation":0})");
    // An unknown name comes back as an error result, not as an exception or an empty value.
    auto nope = api.call("rig_info", json::object());
    ASSERT_FALSE(nope.ok());
    EXPECT_EQ(nope.error(), "no endpoint rig_info");
    auto rec = api.recording("a.wav");
    ASSERT_TRUE(std::holds_alternative<web::DownloadError>(rec));
    EXPECT_EQ(std::get<web::DownloadError>(rec).status, 404);
    EXPECT_EQ(std::get<web::DownloadError>(rec).message, "this server has no recordings");
    EXPECT_EQ(std::get<web::DownloadError>(api.log_file("x")).message, "this server offers no log files");
}

TEST(DemoApi, ConfigurationKeptInMemory) {
    DemoApi api("x");
    auto got = api.call("config_get", json::object());
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ((*got)["exists"], true);
    EXPECT_EQ((*got)["path"], "(demo: kept in memory)");
    EXPECT_EQ((*got)["config"], Config().to_json_value());
    EXPECT_NE((*got)["toml"].get<std::string>().find("[station]"), std::string::npos);

    // Starting from the defaults leaves ptt.max as the only bad value, so the refusal must name
    // that field.
    json bad = Config().to_json_value();
    bad["ptt"]["max"] = 500;
    auto refused = api.call("config_put", json{{"config", bad}});
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find("ptt.max"), std::string::npos) << refused.error();
    auto wrong_kind = api.call("config_put", json{{"config", {{"modem", {{"bandwidth", "wide"}}}}}});
    ASSERT_FALSE(wrong_kind.ok());
    EXPECT_TRUE(wrong_kind.error().starts_with("config: ")) << wrong_kind.error();
    auto missing = api.call("config_check", json::object());  // "config" missing: null
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error().starts_with("config: ")) << missing.error();
    // The two refused puts and the failed check have left the stored configuration at its
    // defaults.
    EXPECT_EQ(api.call("config_get", json::object()).value()["config"], Config().to_json_value());

    json good = Config().to_json_value();
    // The braces make a one-element array, not a plain string.
    good["station"]["mycalls"] = {"N0CALL"};
    auto checked = api.call("config_check", json{{"config", good}});
    ASSERT_TRUE(checked.ok()) << checked.error();
    EXPECT_EQ(api.call("config_export", json{{"config", good}}).value(), checked.value());
    // This read has to come before the put: it shows that check and export return the text without
    // storing anything.
    EXPECT_EQ(api.call("config_get", json::object()).value()["config"]["station"]["mycalls"], json::array());
    auto put = api.call("config_put", json{{"config", good}});
    ASSERT_TRUE(put.ok()) << put.error();
    EXPECT_EQ(put.value(), checked.value());
    EXPECT_EQ(api.call("config_get", json::object()).value()["config"]["station"]["mycalls"], json::array({"N0CALL"}));

    // Round trip: the text returned by the put parses back to the same call list.
    auto parsed = api.call("config_parse", json{{"text", put.value()}});
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ((*parsed)["station"]["mycalls"], json::array({"N0CALL"}));
    EXPECT_FALSE(api.call("config_parse", json{{"text", "[modem\nx"}}).ok());
    auto empty = api.call("config_parse", json{{"text", 5}});  // not text: the empty text, all defaults
    ASSERT_TRUE(empty.ok()) << empty.error();
    EXPECT_EQ(empty.value(), Config().to_json_value());
}

TEST(DemoApi, WritesNoFile) {
    corvane::testing::TempDir tmp("demo-api");
    ASSERT_TRUE(tmp.ok());
    const std::string dir = tmp.path().string();
    // Both variables are set before the API object exists, so a path derived from either one would
    // lie inside the temporary directory, where the count below can see it.
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);  // NOLINT(concurrency-mt-unsafe): before any thread
    setenv("HOME", dir.c_str(), 1);             // NOLINT(concurrency-mt-unsafe)
    DemoApi api("x");
    json good = Config().to_json_value();
    good["station"]["mycalls"] = {"N0CALL"};
    ASSERT_TRUE(api.call("config_put", json{{"config", good}}).ok());
    ASSERT_TRUE(api.call("config_get", json::object()).ok());
    DIR* d = opendir(dir.c_str());
    // readdir must not be given a null stream, so the test ends here if the directory cannot be
    // opened.
    ASSERT_NE(d, nullptr);
    int entries = 0;
    while (dirent* e = readdir(d)) entries += e->d_name[0] != '.';
    closedir(d);
    EXPECT_EQ(entries, 0);
}

}  // namespace
}  // namespace corvane::host
