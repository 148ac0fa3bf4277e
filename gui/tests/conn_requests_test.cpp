// Requests keyed by id through the status link and their replies handed back
// as "status-msg", against the real demo engine: the page matches each reply
// to its request by the id, so ids must come back exactly as they went out,
// one reply each, whichever order the requests were written in.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "corvane/gui/conn.hpp"
#include "corvane/host/demo_server.hpp"
#include "engine_peer.hpp"
#include "test_shell.hpp"

namespace corvane::gui {
namespace {

using nlohmann::json;
using testing::Harness;
using testing::wait_until;

std::vector<json> replies(testing::FakeShell& shell) {
    std::lock_guard lock(shell.mu);
    std::vector<json> out;
    for (const auto& [event, payload] : shell.events) {
        auto v = json::parse(payload);
        if (v.is_object() && v.value("type", "") == "reply") out.push_back(v);
    }
    return out;
}

TEST(ConnRequests, EveryRequestWithAnIdGetsItsOwnReplyBack) {
    auto demo = host::demo_server_start_hf();
    ASSERT_TRUE(demo.ok()) << demo.error();
    Harness h;
    ASSERT_TRUE(h.call("connect", json{{"addr", (*demo)->address()}}).ok);
    ASSERT_TRUE(wait_until([&] { return h.states.conn->link_up(); }));

    struct Case {
        json msg;
        std::optional<json> reply;  // the fields the reply must carry; none: no reply
    };
    std::vector<Case> cases;
    for (int id = 1; id <= 12; ++id)
        cases.push_back({{{"cmd", "rig_panel"}, {"id", id}},
                         json{{"cmd", "rig_panel"}, {"id", id}, {"ok", false}, {"text", "demo: not taken"}}});
    cases.push_back({{{"cmd", "host"}, {"id", 13}, {"line", "MYCALL N0CALL"}},
                     json{{"cmd", "host"}, {"id", 13}, {"ok", true}, {"text", ""}}});
    cases.push_back({{{"cmd", "test_stop"}, {"id", "14"}},  // a string id comes back a string
                     json{{"cmd", "test_stop"}, {"id", "14"}, {"ok", false}, {"text", "demo: not taken"}}});
    cases.push_back({{{"cmd", "rig_panel"}}, std::nullopt});  // no id: nobody waits for an answer
    cases.push_back({{{"cmd", "rig_panel"}, {"id", nullptr}}, std::nullopt});

    for (const auto& c : cases) {
        auto out = h.call("engine_cmd", json{{"msg", c.msg}});
        ASSERT_TRUE(out.ok) << out.text;
    }
    size_t want = 0;
    for (const auto& c : cases) want += c.reply ? 1 : 0;
    ASSERT_TRUE(wait_until([&] { return replies(*h.shell).size() >= want; }));
    // A moment more for any reply that should not come.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    std::map<std::string, json> by_id;
    for (const auto& r : replies(*h.shell)) {
        auto [it, fresh] = by_id.emplace(r["id"].dump(), r);
        EXPECT_TRUE(fresh) << "a second reply for id " << r["id"];
    }
    for (const auto& c : cases) {
        if (!c.reply) continue;
        auto it = by_id.find((*c.reply)["id"].dump());
        ASSERT_NE(it, by_id.end()) << "no reply for " << c.msg;
        for (const auto& [k, v] : c.reply->items()) EXPECT_EQ(it->second[k], v) << c.msg << " " << k;
    }
    std::set<std::string> asked;
    for (const auto& c : cases)
        if (c.reply) asked.insert((*c.reply)["id"].dump());
    for (const auto& [id, r] : by_id) EXPECT_TRUE(asked.count(id)) << "a reply nobody asked for: " << r;

    h.states.conn->disconnect(*h.shell);
    EXPECT_TRUE(wait_until([&] { return h.states.conn->threads_alive() == 0; }));
}

}  // namespace
}  // namespace corvane::gui
