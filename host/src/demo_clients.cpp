/*
 * Serves the browser clients of the demo. A new client receives a backlog built from the shared
 * state, then live messages from the event bus. A client's command changes the state under its
 * lock and yields an outcome, which is published to everyone and answered to the sender after the
 * lock is released. Code that needs both locks takes the state's first, then the bus's.
 */
#include "corvane/host/demo_clients.hpp"

#include "corvane/base/text.hpp"
#include "corvane/host/demo_host_line.hpp"

namespace corvane::host {

using nlohmann::json;

DemoEventSource::DemoEventSource(std::shared_ptr<SharedDemoState> state, std::shared_ptr<web::EventBus> bus,
                                 std::string ui_build)
    : state_(std::move(state)), bus_(std::move(bus)), ui_build_(std::move(ui_build)) {}

web::Subscription DemoEventSource::subscribe() {
    SharedDemoState& shared = *state_;
    MutexLock lock(shared.mu);
    std::vector<web::Message> backlog;
    // The two extra places are for the hello and the history, which go ahead of the stored log and
    // activity lines.
    backlog.reserve(2 + shared.state.log_ring.size() + shared.state.activity_ring.size());
    backlog.push_back(web::make_message(demo_dump(demo_hello(shared.state, ui_build_))));
    backlog.push_back(web::make_message(demo_dump(demo_history(shared.state))));
    for (const auto& t : shared.state.log_ring) backlog.push_back(web::make_message(t));
    for (const auto& t : shared.state.activity_ring) backlog.push_back(web::make_message(t));
    // Still under the state lock: the feed publishes only after releasing it,
    // so this client's live messages start after its backlog.
    auto ends = web::event_bus_subscribe(*bus_);
    return web::Subscription{std::move(ends.receiver), std::move(backlog), std::move(ends.sender)};
}

void DemoEventSource::on_message(const json& message, const web::QueueSender& reply) {
    // Filled under the lock and used after it, so publishing and replying do not hold up the feed.
    ClientOutcome o;
    {
        SharedDemoState& shared = *state_;
        MutexLock lock(shared.mu);
        o = demo_client_message(shared.state, message);
    }
    if (!o.publish.empty()) {
        std::vector<web::Message> batch;
        for (auto& m : o.publish) batch.push_back(web::make_message(std::move(m)));
        web::event_bus_publish(*bus_, batch);
    }
    // The reply follows the publication, and a command that sets none gets no answer.
    if (o.reply) web::publish_reply(reply, o.reply->id, o.reply->cmd, o.reply->ok, o.reply->text);
}

namespace {

// The engine's answer to an application's host line.
std::string host_answer(DemoState& s, std::string_view line) {
    // Upper-casing makes the match independent of case: "drivelevel 70" sets the drive to 70.
    const std::string upper = text::ascii_upper(line);
    if (upper.size() > 10 && upper.starts_with("DRIVELEVEL ")) {
        std::string_view rest = text::trim(std::string_view(upper).substr(11));
        // A bare plus or minus is acknowledged without changing the drive, and so is a value that
        // does not parse.
        if (rest != "+" && rest != "-")
            if (auto v = demo_parse_i64(rest)) s.drive = *v;
        return "OK";
    }
    if (upper == "TUNE ?") return "TUNE -5";
    return "OK";
}

void start_tune(DemoState& s, const json& message, DemoOut& out) {
    double secs = 3;
    if (auto it = message.find("secs"); it != message.end() && it->is_number()) secs = it->get<double>();
    // Limits the tune to between half a second and ten seconds; a request for 60 runs for 10.
    secs = std::clamp(secs, 0.5, 10.0);
    const double u = demo_uptime(s);
    // Both this and the scheduled release count in uptime seconds, not wall-clock time.
    s.tune_until = u + secs;
    demo_host_line(s, "#", "tune: 1500 Hz for " + text::format_fixed(secs, 1) + " s", out);
    demo_host_line(s, "<", "PTT ON", out);
    // The release goes after every step of the same time, before later ones.
    const double end = u + secs;
    // Relies on the schedule being sorted by time. With steps at 4, 5 and 8 and an end of 5, the
    // release lands before 8.
    auto at = std::find_if(s.schedule.begin(), s.schedule.end(), [end](const ScriptStep& st) { return st.time > end; });
    s.schedule.insert(at, ScriptStep{end, step::HostLine{"<", "PTT OFF"}});
}

}  // namespace

// The caller holds the state lock. A message that is not an object, or has no string command,
// gives an empty outcome: nothing published and no reply.
ClientOutcome demo_client_message(DemoState& s, const json& message) {
    ClientOutcome o;
    if (!message.is_object()) return o;
    auto cmd_it = message.find("cmd");
    if (cmd_it == message.end() || !cmd_it->is_string()) return o;
    const std::string cmd = cmd_it->get<std::string>();
    // The client's id is echoed as it came, or as null when absent, so a reply can be matched to
    // its request.
    json id = message.contains("id") ? message["id"] : json(nullptr);

    if (cmd == "host") {
        auto l = message.find("line");
        const std::string line = l != message.end() && l->is_string() ? l->get<std::string>() : std::string();
        // The line is applied and logged before its answer, so the log reads in the order of a
        // real exchange.
        demo_host_line(s, ">", line, o.publish);
        demo_host_line(s, "<", host_answer(s, line), o.publish);
        o.reply = ClientReply{std::move(id), "host", true, ""};
    } else if (cmd == "tune") {
        // A tune shows itself through the published lines; no reply is set.
        start_tune(s, message, o.publish);
    } else {
        o.reply = ClientReply{std::move(id), cmd, false, "demo: not taken"};
    }
    return o;
}

}  // namespace corvane::host
