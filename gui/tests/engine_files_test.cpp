// The recording and log commands through the dispatcher, with the fake save
// dialog choosing a place in a private downloads folder and a stand-in engine
// web port serving whole, cut-off and refused files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>

#include "corvane/gui/engine_files.hpp"
#include "corvane/host/demo_server.hpp"
#include "corvane/testing/file_size_limit.hpp"
#include "corvane/testing/temp_dir.hpp"
#include "engine_peer.hpp"
#include "test_shell.hpp"

namespace corvane::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::EnginePeer;
using testing::Harness;
using testing::http_answer;

// The stream is opened in binary so the bytes come back as they are. A file that can't be opened
// gives an empty string, so a comparison with non-empty content also shows that the file exists.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
// Collects bare names, one level deep, in a set so that the order of the directory doesn't matter.
// Links are listed under their own names, dangling ones too. Tests compare the whole set, so a
// leftover part file makes them fail without being named.
std::set<std::string> listing(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// The members depend on their order: `root` is taken from `tmp` and `downloads` from `root`.
// Destruction runs backwards, so the harness is gone before the temporary folder it saves into.
class EngineFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.ok());
        fs::create_directories(downloads);
    }
    // Disconnecting comes first, then the wait for the connection's thread count to reach zero, so
    // that no link thread is still running when the harness is destroyed. The wait gives up after
    // the 15 s default of `wait_until` and fails the test.
    void TearDown() override {
        h.states.conn->disconnect(*h.shell);
        EXPECT_TRUE(testing::wait_until([&] { return h.states.conn->threads_alive() == 0; }));
    }
    // May be called again in one test: the later address takes over, as when a test moves from a
    // peer to the demo engine.
    void link_to(const std::string& addr) { h.states.conn->connect(h.shell, addr); }
    // Queues one answer for one save command, so it must come before the call. With nothing queued
    // the dialog counts as cancelled. The `true` marks a local place; the sftp case further down
    // passes false.
    void choose(const fs::path& p) { h.shell->fake_dialogs.answers.push_back(DialogChoice{p.string(), true}); }
    // Takes the dialogs' own lock, because a command started with `h.start` may be showing one
    // while the test counts.
    size_t dialogs_shown() {
        std::lock_guard lock(h.shell->fake_dialogs.mu);
        return h.shell->fake_dialogs.seen.size();
    }

    corvane::testing::TempDir tmp{"corvane-engine-files"};
    const fs::path root = tmp.path();
    const fs::path downloads = root / "downloads";
    Harness h;
};

// No `link_to` here, so the shell has no address. The `../bad` entry would also be refused for its
// name; getting the address error for it shows which check runs first.
TEST_F(EngineFiles, WithoutAnEngineAddressEveryCommandSaysSo) {
    const std::pair<const char*, json> calls[] = {
        {"recordings", json::object()},    {"recording_rotate", json::object()},
        {"logs", json::object()},          {"recording_save", {{"name", "a.wav"}}},
        {"log_save", {{"name", "a.log"}}}, {"recording_save", {{"name", "../bad"}}},  // address first
    };
    for (const auto& [name, args] : calls) {
        auto out = h.call(name, args);
        EXPECT_FALSE(out.ok) << name;
        EXPECT_EQ(out.text, "not connected to an engine") << name;
    }
    EXPECT_EQ(dialogs_shown(), 0u);
}

TEST_F(EngineFiles, ListsAndRotationAnswerTheEnginesJsonUnchanged) {
    const std::string recordings =
        R"({"dir":"/rec","enabled":true,"files":[{"bytes":10,"name":"r1.wav"}],"note":"","writing":"r2.wav"})";
    // Three kinds of answer: JSON with every field filled, JSON with an empty list, and a 400
    // whose `error` text must become the command's own text.
    EnginePeer peer({
        {"/api/recordings", EnginePeer::raw(http_answer(200, recordings))},
        {"/api/logs", EnginePeer::raw(http_answer(200, R"({"files":[],"note":"no logs yet","total_bytes":0})"))},
        {"/api/recording_rotate", EnginePeer::raw(http_answer(400, R"({"error":"recording is off"})"))},
    });
    link_to(peer.addr());
    auto rec = h.call("recordings");
    ASSERT_TRUE(rec.ok) << rec.text;
    // Both sides are parsed, so key order and spacing don't count, only the values.
    EXPECT_EQ(json::parse(rec.text), json::parse(recordings));
    auto logs = h.call("logs");
    ASSERT_TRUE(logs.ok) << logs.text;
    EXPECT_EQ(json::parse(logs.text)["note"], "no logs yet");
    EXPECT_EQ(h.call("recording_rotate").text, "recording is off");

    // The demo engine has neither.
    auto demo = host::demo_server_start_hf();
    // An ASSERT, because the next line dereferences the result.
    ASSERT_TRUE(demo.ok()) << demo.error();
    // Replaces the peer's address. The demo engine's lack of these endpoints has to come out as a
    // sentence for the user that differs between recordings and logs, not as a raw HTTP error.
    link_to((*demo)->address());
    EXPECT_EQ(h.call("recordings").text, "this engine does not offer its recordings (an older version)");
    EXPECT_EQ(h.call("recording_rotate").text, "this engine does not offer its recordings (an older version)");
    EXPECT_EQ(h.call("logs").text, "this engine does not offer its log files (an older version)");
}

TEST_F(EngineFiles, NamesTheEngineCouldNotMeanAreRefusedBeforeAnyDialog) {
    EnginePeer peer({});
    link_to(peer.addr());
    // Each refused name as the error shows it: quoted, with quotes,
    // backslashes and control characters escaped, so the sentence stays one line.
    const std::pair<std::string, std::string> names[] = {
        {"", R"("")"},
        {std::string(256, 'n'), "\"" + std::string(256, 'n') + "\""},
        {"a..b", R"("a..b")"},
        {"../../etc/passwd", R"("../../etc/passwd")"},
        {"a/b", R"("a/b")"},
        {"a\\b", R"("a\\b")"},
        {"c:x.wav", R"("c:x.wav")"},
        {".hidden", R"(".hidden")"},
        {"line\nbreak.wav", R"("line\nbreak.wav")"},
        {"bell\x07.wav", R"("bell\u{7}.wav")"},
        {"tab\t.log", R"("tab\t.log")"},
        {std::string("nul\0.wav", 8), R"("nul\0.wav")"},
        {"del\x7f.wav", R"("del\u{7f}.wav")"},
        {"say \"hi\"/x", R"("say \"hi\"/x")"},
    };
    // Both commands share the name check and differ only in the noun at the end. The 256-byte name
    // is one over the longest that is accepted, the 255-byte one in the next test. The name with a
    // zero byte is built with an explicit length of 8, since a plain C string would end after
    // `nul`.
    for (const auto& [name, shown] : names) {
        auto rec = h.call("recording_save", json{{"name", name}});
        EXPECT_FALSE(rec.ok);
        EXPECT_EQ(rec.text, shown + ": not a recording's file name");
        auto log = h.call("log_save", json{{"name", name}});
        EXPECT_EQ(log.text, shown + ": not a log file's name");
    }
    EXPECT_EQ(dialogs_shown(), 0u);
    EXPECT_TRUE(peer.seen().empty());
    // Refused names must not leave a part file behind either.
    EXPECT_TRUE(listing(downloads).empty());
}

TEST_F(EngineFiles, ASavedFileArrivesWholeUnderTheChosenName) {
    const std::string body(50000, 'w');
    // 251 letters and the 4 bytes of `.wav` make 255, the longest name the commands take.
    const std::string long_name = std::string(251, 'l') + ".wav";  // 255 bytes
    EnginePeer peer({
        {"/recordings/my rec.wav", EnginePeer::raw(http_answer(200, body, std::nullopt, "audio/wav"))},
        {"/logs/engine-1.log", EnginePeer::raw(http_answer(200, "line\n"))},
        {"/recordings/" + long_name, EnginePeer::raw(http_answer(200, "x"))},
    });
    link_to(peer.addr());

    choose(downloads / "kept.wav");
    auto out = h.call("recording_save", json{{"name", "my rec.wav"}});
    ASSERT_TRUE(out.ok) << out.text;
    // The answer is the saved path as a JSON string, with quotes and escapes, hence the `dump()`.
    EXPECT_EQ(out.text, json((downloads / "kept.wav").string()).dump());
    EXPECT_EQ(slurp(downloads / "kept.wav"), body);
    EXPECT_EQ(h.shell->fake_dialogs.seen.back().suggested_name, "my rec.wav");  // offered unchanged
    EXPECT_TRUE(h.shell->fake_dialogs.seen.back().filters.empty());

    choose(downloads / "engine.log");
    ASSERT_TRUE(h.call("log_save", json{{"name", "engine-1.log"}}).ok);
    EXPECT_EQ(slurp(downloads / "engine.log"), "line\n");
    // The chosen name is short on purpose: the part file adds the 5 bytes of `.part` to it, and
    // 255 + 5 would pass the usual file system limit of 255 for a name.
    choose(downloads / "long.wav");
    ASSERT_TRUE(h.call("recording_save", json{{"name", long_name}}).ok);

    auto seen = peer.seen();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].path, "/recordings/my rec.wav");  // sent as %20, decoded by the server
    EXPECT_EQ(seen[1].path, "/logs/engine-1.log");
    // The exact set shows that each part file is gone after its download, and the next check that
    // nothing was put beside the downloads folder.
    EXPECT_EQ(listing(downloads), (std::set<std::string>{"kept.wav", "engine.log", "long.wav"}));
    EXPECT_EQ(listing(root), (std::set<std::string>{"downloads"}));

    // Cancelled: nothing is asked of the engine.
    EXPECT_EQ(h.call("recording_save", json{{"name", "my rec.wav"}}).text, "\"\"");
    EXPECT_EQ(peer.seen().size(), 3u);
    // A place that is not a local file.
    h.shell->fake_dialogs.answers.push_back(DialogChoice{"sftp://host/x.wav", false});
    // The false flag alone marks the place as not local. The expected text comes from the same
    // function the command's error is compared with, so the wording lives in one place.
    EXPECT_EQ(h.call("recording_save", json{{"name", "my rec.wav"}}).text,
              not_local_error({"sftp://host/x.wav", false}));
    EXPECT_EQ(peer.seen().size(), 3u);
}

// A place whose folder is named with a byte that is not UTF-8 (Latin-1 é):
// the file arrives there and the answer is the display form of its path,
// not a failure after the download.
TEST_F(EngineFiles, APlaceThatIsNotUtf8IsSavedAndAnsweredInItsDisplayForm) {
    EnginePeer peer({{"/recordings/r.wav", EnginePeer::raw(http_answer(200, "rec", std::nullopt, "audio/wav"))}});
    link_to(peer.addr());
    // A lone 0xE9 starts a multi-byte sequence in UTF-8 that nothing completes, so this folder
    // name can't be put into JSON as it is: nlohmann's `dump()` throws on invalid UTF-8.
    const fs::path odd = downloads / "caf\xe9";
    fs::create_directories(odd);
    choose(odd / "r.wav");
    auto out = h.call("recording_save", json{{"name", "r.wav"}});
    ASSERT_TRUE(out.ok) << out.text;
    // EF BF BD is U+FFFD, the replacement character, in the place of the one bad byte. Only the
    // answer is changed this way; the next line finds the file under the real bytes.
    EXPECT_EQ(out.text, json(downloads.string() + "/caf\xEF\xBF\xBD/r.wav").dump());
    EXPECT_EQ(slurp(odd / "r.wav"), "rec");
}

TEST(EngineFileNames, RequestPathsAndPartFiles) {
    EXPECT_EQ(engine_file_path("/recordings/", "my rec.wav"), "/recordings/my%20rec.wav");
    // Letters, digits and `~_-.` stay. `%`, `?` and `#` must be escaped, or the server would
    // decode the name wrongly or cut it off at a query or fragment.
    EXPECT_EQ(engine_file_path("/logs/", "a~b_c-d.e%f?g#h"), "/logs/a~b_c-d.e%25f%3Fg%23h");
    // Escaping goes byte by byte: é is C3 A9 in UTF-8, so one letter becomes `%C3%A9`.
    EXPECT_EQ(engine_file_path("/logs/", "\xc3\xa9t\xc3\xa9.log"), "/logs/%C3%A9t%C3%A9.log");
    struct Case {
        const char *chosen, *part;
    };
    const Case cases[] = {
        {"/d/report.txt", "/d/report.txt.part"},
        {"/d/report", "/d/report.part"},
        {"/d/\xff.wav", "/d/download.part"},
        {"/d/", "/d/download.part"},
        {"rel.wav", "rel.wav.part"},
    };
    // `.part` is added after the whole name, extension included, in the same folder. When the last
    // component is empty or not UTF-8, the name falls back to `download.part`. A relative path
    // stays relative.
    for (const auto& c : cases) EXPECT_EQ(part_file_path(c.chosen), c.part) << c.chosen;
}

TEST_F(EngineFiles, AFailedDownloadLeavesNoPartFileAndTheOldFileWhole) {
    // `cut.wav` claims 1000 bytes and sends 600 before the connection closes, `gone.wav` is
    // refused with a status, and `reset.wav` sends its headers and then no body at all.
    EnginePeer peer({
        {"/recordings/cut.wav", EnginePeer::raw(http_answer(200, std::string(600, 'c'), 1000))},
        {"/recordings/gone.wav", EnginePeer::raw(http_answer(404, R"({"error":"no such file"})"))},
        {"/recordings/reset.wav", EnginePeer::raw("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n")},
    });
    link_to(peer.addr());
    const fs::path chosen = downloads / "rec.wav";
    struct Case {
        const char* name;
        std::string error;  // the fetch's own, unchanged
    };
    const Case cases[] = {
        {"cut.wav", "the download ended early (600 of 1000 bytes)"},
        {"gone.wav", "no such file"},
        {"reset.wav", "the download ended early (0 of 10 bytes)"},
    };
    // The first round has nothing at the chosen place and must leave nothing there; the second has
    // an old file that must survive each failure. The order matters, because the old file stays
    // once it is written, and the listing at the end counts on it.
    for (bool existing : {false, true}) {
        // The temporary stream closes at the end of the statement, so the content is on disk
        // before the download starts.
        if (existing) std::ofstream(chosen) << "old";
        for (const auto& c : cases) {
            choose(chosen);
            auto out = h.call("recording_save", json{{"name", c.name}});
            EXPECT_FALSE(out.ok) << c.name;
            EXPECT_EQ(out.text, c.error) << c.name;
            EXPECT_FALSE(fs::exists(downloads / "rec.wav.part")) << c.name;
            if (existing) EXPECT_EQ(slurp(chosen), "old") << c.name;
            else EXPECT_FALSE(fs::exists(chosen)) << c.name;
        }
    }
    // An engine that is gone: the fetch names its address.
    std::string closed;
    {
        // Port 0 lets the system pick a free port, which is read back before the listener goes. A
        // connection to it is then refused at once instead of timing out.
        auto l = TcpListener::bind(*SocketAddr::parse("127.0.0.1:0"));
        closed = l->local_addr()->to_string();
    }  // released: nothing listens there now
    link_to(closed);
    choose(chosen);
    // 111 is ECONNREFUSED on Linux.
    EXPECT_EQ(h.call("log_save", json{{"name", "x.log"}}).text, closed + ": Connection refused (os error 111)");
    EXPECT_EQ(listing(downloads), (std::set<std::string>{"rec.wav"}));
    EXPECT_EQ(listing(root), (std::set<std::string>{"downloads"}));
}

TEST_F(EngineFiles, APlantedLinkAtThePartFileIsNotFollowed) {
    EnginePeer peer({{"/recordings/r.wav", EnginePeer::raw(http_answer(200, "new"))}});
    link_to(peer.addr());
    const fs::path outside = root / "outside.txt";
    std::ofstream(outside) << "keep";
    // The link sits exactly where `part_file_path` puts the part file for `r.wav`. Writing through
    // it would overwrite a file outside the downloads folder.
    fs::create_symlink(outside, downloads / "r.wav.part");
    choose(downloads / "r.wav");
    auto out = h.call("recording_save", json{{"name", "r.wav"}});
    EXPECT_FALSE(out.ok);
    // 40 is ELOOP on Linux, which `open` gives when it is told not to follow links and meets one.
    // The part file is opened before the request, so the peer sees nothing.
    EXPECT_EQ(out.text, (downloads / "r.wav.part").string() + ": Too many levels of symbolic links (os error 40)");
    EXPECT_EQ(slurp(outside), "keep");
    EXPECT_FALSE(fs::exists(downloads / "r.wav"));
    EXPECT_TRUE(peer.seen().empty()) << "nothing is fetched without a file to put it in";
}

TEST_F(EngineFiles, ADiskThatFillsDuringTheDownloadRemovesThePartFile) {
    const std::string body(200000, 'f');
    EnginePeer peer({{"/recordings/big.wav", EnginePeer::raw(http_answer(200, body))}});
    link_to(peer.addr());
    const fs::path chosen = downloads / "big.wav";
    // Written before the size limit is set, so that there is an old file to lose.
    std::ofstream(chosen) << "old";
    choose(chosen);
    testing::Outcome out;
    {
        // The limit of 65536 bytes lies well below the body's 200000, so a write fails partway
        // through the download. The inner block lifts it again before the checks, and `out` is
        // declared outside to outlive it.
        corvane::testing::FileSizeLimit full(65536);
        ASSERT_TRUE(full.ok());
        out = h.call("recording_save", json{{"name", "big.wav"}}, 10000ms);
    }
    EXPECT_FALSE(out.ok);
    // 27 is EFBIG, the error of the size limit; it plays the part of a full disk here.
    EXPECT_EQ(out.text, (downloads / "big.wav.part").string() + ": File too large (os error 27)");
    EXPECT_EQ(slurp(chosen), "old");
    EXPECT_EQ(listing(downloads), (std::set<std::string>{"big.wav"}));
}

// A download goes only where nothing is or a regular file is, links
// followed: a folder, a FIFO or a device in the chosen place is refused before
// anything is asked of the engine, and stays as it was.
TEST_F(EngineFiles, APlaceThatIsNotARegularFileIsRefusedBeforeTheDownload) {
    EnginePeer peer({{"/logs/l.log", EnginePeer::raw(http_answer(200, "whole"))}});
    link_to(peer.addr());
    fs::create_directories(downloads / "taken" / "inside");
    // Opening a FIFO for writing waits for a reader, and there is none here, so the command has to
    // look at the file type before it opens anything.
    ASSERT_EQ(::mkfifo((downloads / "fifo.log").c_str(), 0600), 0);
    fs::create_symlink("/dev/null", downloads / "to-device.log");
    // The folder `nowhere` doesn't exist either, so the link has no target that could be replaced.
    fs::create_symlink(downloads / "nowhere" / "x.log", downloads / "dangling.log");
    std::ofstream(root / "real.log") << "old";
    fs::create_symlink(root / "real.log", downloads / "to-real.log");
    struct Case {
        std::string name;
        std::string error;  // empty: saved
    } cases[] = {
        {"taken", ": not a regular file"},
        {"fifo.log", ": not a regular file"},
        {"to-device.log", ": not a regular file"},
        {"dangling.log", ": the link points to no file"},
        {"to-real.log", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path chosen = downloads / c.name;
        // `symlink_status` looks at the link itself. After a save through `to-real.log` it must
        // still be a link, not a regular file that took its place.
        auto type_before = fs::symlink_status(chosen).type();
        // The peer is shared by all cases, so each one compares with the count from just before
        // its own call.
        size_t asked = peer.seen().size();
        choose(chosen);
        auto out = h.call("log_save", json{{"name", "l.log"}});
        EXPECT_EQ(out.ok, c.error.empty()) << out.text;
        if (!c.error.empty()) {
            EXPECT_EQ(out.text, chosen.string() + c.error);
            EXPECT_EQ(peer.seen().size(), asked);
        }
        EXPECT_EQ(fs::symlink_status(chosen).type(), type_before);
    }
    // The download went through the link to its target: the old content is replaced outside the
    // downloads folder.
    EXPECT_EQ(slurp(root / "real.log"), "whole");
    EXPECT_EQ(listing(downloads),
              (std::set<std::string>{"taken", "fifo.log", "to-device.log", "dangling.log", "to-real.log"}));
}

TEST_F(EngineFiles, ADisconnectDuringADownloadNeitherWaitsForItNorStopsIt) {
    // The answer is held until the disconnect has returned (at most 10 s).
    auto answer_now = std::make_shared<std::atomic<bool>>(false);
    // The flag is shared by pointer, so a handler still waiting when an ASSERT ends the test early
    // doesn't read a variable that is gone.
    EnginePeer::Route held = [answer_now](web::HttpConnection& c) {
        // The 10 s limit ends the hold even if the test never sets the flag.
        for (auto end = std::chrono::steady_clock::now() + 10s; !*answer_now && std::chrono::steady_clock::now() < end;)
            std::this_thread::sleep_for(5ms);
        (void)c.writer.write_all(http_answer(200, "late but whole"));
    };
    EnginePeer peer({{"/logs/slow.log", held}});
    link_to(peer.addr());
    choose(downloads / "slow.log");
    auto pending = h.start("log_save", json{{"name", "slow.log"}});
    // The peer records a request before it runs the route, so a non-empty list means the download
    // is under way and its answer is being held.
    ASSERT_TRUE(testing::wait_until([&] { return !peer.seen().empty(); }));
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(h.call("disconnect").text, "null");
    // The flag is set only after this check. A disconnect that waited for the download would take
    // the full 10 s of the hold, far over 3 s.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
    *answer_now = true;
    // 20 s leaves room for the whole hold and the rest of the download.
    ASSERT_EQ(pending.wait_for(20s), std::future_status::ready);
    auto out = pending.get();
    ASSERT_TRUE(out.ok) << out.text;
    EXPECT_EQ(slurp(downloads / "slow.log"), "late but whole");
}

}  // namespace
}  // namespace corvane::gui
