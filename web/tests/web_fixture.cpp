/*
 * Stands in for the application behind the web server. TestEvents hands out bus subscriptions,
 * records what clients send and publishes numbered messages; TestApi answers a few named calls and
 * serves recordings from memory. Server threads and the test may use them at the same time, so the
 * bus and the records are reached under a mutex.
 */
#include "web_fixture.hpp"

#include <sstream>

namespace corvane::web::testing {

// The steady clock never jumps back, so differences between two readings are usable as delays; the
// value alone is not a time of day.
uint64_t monotonic_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

Subscription TestEvents::subscribe() {
    std::lock_guard lock(mu_);
    QueueEnds ends = event_bus_subscribe(bus_, capacity_);
    // The hello travels in the subscription itself and not over the bus, so existing subscribers
    // do not see it.
    return Subscription{std::move(ends.receiver), {make_message(R"({"type":"hello"})")}, std::move(ends.sender)};
}

void TestEvents::on_message(const nlohmann::json& message, const QueueSender& reply) {
    {
        // This lock ends before the command is carried out, because publish_numbered() locks mu_
        // again.
        std::lock_guard lock(mu_);
        received_.push_back(message);
    }
    // Other JSON values are recorded but get no reply; value() would throw on them.
    if (!message.is_object()) return;
    const std::string cmd = message.value("cmd", "");
    // A missing id becomes JSON null.
    const nlohmann::json id = message.contains("id") ? message["id"] : nlohmann::json();
    if (cmd == "echo") {
        publish_reply(reply, id, "echo", true, "", message);
    } else if (cmd == "publish") {
        // No reply is sent here: the published messages are the visible result.
        publish_numbered(message.value("count", 1), message.value("type", "log"), message.value("pad", size_t{0}));
    } else {
        publish_reply(reply, id, cmd, false, "not taken");
    }
}

void TestEvents::publish(const std::vector<std::string>& texts) {
    std::vector<Message> batch;
    batch.reserve(texts.size());
    for (const auto& t : texts) batch.push_back(make_message(t));
    std::lock_guard lock(mu_);
    event_bus_publish(bus_, batch);
}

void TestEvents::publish_numbered(size_t count, const std::string& type, size_t pad) {
    std::vector<Message> batch;
    batch.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        // Numbers run on between calls: with seq_ at 5, a count of 3 gives 5, 6 and 7 and leaves
        // 8. The time is taken as each message is built, so a measured delay includes building the
        // rest of the batch.
        nlohmann::json m = {{"type", type}, {"seq", seq_++}, {"mono_ns", monotonic_ns()}};
        if (pad > 0) m["pad"] = std::string(pad, 'x');
        batch.push_back(make_message(m.dump()));
    }
    std::lock_guard lock(mu_);
    event_bus_publish(bus_, batch);
}

std::vector<nlohmann::json> TestEvents::received() {
    std::lock_guard lock(mu_);
    return received_;
}

std::vector<std::string> TestApi::names() { return {"echo", "fail", "publish"}; }

Result<nlohmann::json> TestApi::call(const std::string& name, const nlohmann::json& args) {
    if (name == "echo") return args;
    if (name == "fail") return fail("it failed");
    // Without an event source this falls through to the "no endpoint" error.
    if (name == "publish" && events_) {
        const size_t n = args.value("count", 1);
        events_->publish_numbered(n, args.value("type", "log"), args.value("pad", size_t{0}));
        return nlohmann::json{{"published", n}};
    }
    return fail("no endpoint " + name);
}

std::vector<std::string> TestApi::asked_names() {
    std::lock_guard lock(mu_);
    return asked_;
}

DownloadResult TestApi::recording(const std::string& file_name) {
    std::lock_guard lock(mu_);
    // Noted before the lookup, so a test also sees names that end in a 404.
    asked_.push_back(file_name);
    auto it = recordings.find(file_name);
    if (it == recordings.end()) return DownloadError{404, "no recording " + file_name};
    const File& f = it->second;
    // Each download reads its own copy of the bytes from the start, and can go on after the lock
    // is released. The length is passed on as the test set it, not counted from the bytes.
    return DownloadFile{f.offered_name, f.content_type, f.headers, std::make_unique<std::istringstream>(f.bytes),
                        f.length};
}

DownloadResult TestApi::log_file(const std::string& file_name) {
    std::lock_guard lock(mu_);
    asked_.push_back(file_name);
    return DownloadError{404, "this server offers no log files"};
}

}  // namespace corvane::web::testing
