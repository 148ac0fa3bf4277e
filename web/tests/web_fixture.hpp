// A small user of the built-in web server for tests and the benchmark: an
// event source over an EventBus with a hello backlog, and an API with a few
// names and download files kept in memory.
#pragma once

#include <atomic>
#include <map>
#include <mutex>

#include "corvane/web/web_server.hpp"

namespace corvane::web::testing {

// Backlog: {"type":"hello"}. A /ws client's {"cmd":"echo","id":..} gets a
// reply with the message as data; {"cmd":"publish","count":n,"type":t} makes
// the bus publish n messages {"type":t,"seq":i,"mono_ns":...} as one batch
// ("pad":k adds a "pad" of k bytes to each, to hold a writer in its socket).
class TestEvents : public WebEvents {
public:
    explicit TestEvents(size_t queue_capacity = kClientQueueCapacity) : capacity_(queue_capacity) {}
    Subscription subscribe() override;
    void on_message(const nlohmann::json& message, const QueueSender& reply) override;

    void publish(const std::vector<std::string>& texts);
    void publish_numbered(size_t count, const std::string& type, size_t pad = 0);
    EventBus& bus() { return bus_; }
    size_t subscribers() const { return bus_.subscriber_count(); }
    std::vector<nlohmann::json> received();  // what on_message got, in order

private:
    size_t capacity_;
    std::mutex mu_;  // taken before the bus lock, as the demo engine does
    EventBus bus_;
    std::atomic<uint64_t> seq_{0};
    std::vector<nlohmann::json> received_;
};

// Names "echo" (answers its arguments), "fail" (the error "it failed"),
// "publish" (as the /ws command, on the events given). Downloads from a map
// of name to bytes, offered under the name the map gives.
class TestApi : public WebApi {
public:
    explicit TestApi(std::shared_ptr<TestEvents> events = nullptr) : events_(std::move(events)) {}
    std::vector<std::string> names() override;
    Result<nlohmann::json> call(const std::string& name, const nlohmann::json& args) override;
    DownloadResult recording(const std::string& file_name) override;
    DownloadResult log_file(const std::string& file_name) override;

    struct File {
        std::string offered_name;
        std::string bytes;
        uint64_t length;  // may claim more than the bytes hold
        std::string content_type = "application/octet-stream";
        std::vector<std::pair<std::string, std::string>> headers;
    };
    std::map<std::string, File> recordings;  // filled before the server starts
    // Every file name that reached the API, taken under the lock: connection
    // threads add to it while the test reads.
    std::vector<std::string> asked_names();

private:
    std::shared_ptr<TestEvents> events_;
    std::mutex mu_;
    std::vector<std::string> asked_;
};

uint64_t monotonic_ns();

}  // namespace corvane::web::testing
