/*
 * Keeps one process-wide list of sinks and one maximum level, and sends each enabled record to
 * standard error and then to the registered sinks. Records from the lower layers enter through the
 * diagnostic hook and take the same path. The level is an atomic read without the lock, while the
 * sink list, the ids and the standard-error switch share one mutex that stays held during
 * delivery, so records reach the sinks one at a time.
 */
#include "corvane/log/log.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "corvane/base/diagnostic.hpp"
#include "corvane/log/limit.hpp"

namespace corvane::log {
namespace {

struct Registry {
    Mutex mu;
    std::vector<std::pair<std::uint64_t, Sink>> sinks GUARDED_BY(mu);
    std::uint64_t next_id GUARDED_BY(mu) = 1;
    bool stderr_on GUARDED_BY(mu) = true;
};

Registry& registry() {
    static Registry* r = new Registry;  // never destroyed: threads may log during exit
    return *r;
}

// An unset or unreadable CORVANE_LOG gives info; the parse error is dropped.
int initial_level() {
    const char* env = std::getenv("CORVANE_LOG");
    if (env != nullptr) {
        auto level = parse_log_level(env);
        if (level.ok()) return level.value();
    }
    return static_cast<int>(Level::Info);
}

std::atomic<int>& max_level_cell() {
    // Initialised on first use, so logging during static start-up already finds the level, and the
    // environment is read only once.
    static std::atomic<int> level{initial_level()};
    return level;
}

void write_stderr(const Record& r) {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t secs = system_clock::to_time_t(now);
    auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &tm);
    // The time is UTC with milliseconds: 1500 ms after the epoch prints as
    // 1970-01-01T00:00:01.500Z. The level is padded to five characters so that targets line up.
    std::string line = fmt::format("{}.{:03}Z {:5} {}: {}\n", stamp, millis, level_name(r.level), r.target, r.message);
    std::fwrite(line.data(), 1, line.size(), stderr);
}

// The lines of the layers beneath the log come in as records of their own target.
void from_below(DiagnosticLevel level, std::string_view target, std::string_view message) {
    Level as = level == DiagnosticLevel::Error ? Level::Error : Level::Warn;
    if (enabled(as)) write({as, std::string(target), std::string(message), std::string(target), "", 0});
}
// Installed while the program starts, as soon as the log is linked into it.
const bool kFromBelowInstalled = (set_diagnostic_sink(&from_below), true);

}  // namespace

std::string_view level_name(Level level) {
    switch (level) {
        case Level::Off: return "OFF";
        case Level::Error: return "ERROR";
        case Level::Warn: return "WARN";
        case Level::Info: return "INFO";
        case Level::Debug: return "DEBUG";
        case Level::Trace: return "TRACE";
    }
    return "?";
}

void set_max_level(Level level) { max_level_cell().store(static_cast<int>(level)); }
Level max_level() { return static_cast<Level>(max_level_cell().load(std::memory_order_relaxed)); }

void write(const Record& record) {
    if (!enabled(record.level)) return;
    if (!is_one_line(record.message)) {
        Record escaped = record;
        escaped.message = one_line(record.message);
        // Recurses once at most: the escaped text holds no control characters, so it passes this
        // check the second time.
        return write(escaped);
    }
    auto& reg = registry();
    MutexLock lock(reg.mu);
    if (reg.stderr_on) write_stderr(record);
    for (auto& [id, sink] : reg.sinks) sink(record);
}

std::uint64_t add_sink(Sink sink) {
    auto& reg = registry();
    MutexLock lock(reg.mu);
    auto id = reg.next_id++;
    reg.sinks.emplace_back(id, std::move(sink));
    return id;
}

// Waits for a delivery in progress, so the sink is no longer running for another thread once this
// returns; an unknown id changes nothing.
void remove_sink(std::uint64_t id) {
    auto& reg = registry();
    MutexLock lock(reg.mu);
    std::erase_if(reg.sinks, [id](const auto& s) { return s.first == id; });
}

void set_stderr_sink(bool on) {
    auto& reg = registry();
    MutexLock lock(reg.mu);
    reg.stderr_on = on;
}

// Registering comes last because id_ is declared after mu_ and records_; another thread may
// deliver a record before the constructor ends.
Capture::Capture()
    : id_(add_sink([this](const Record& r) {
          MutexLock lock(mu_);
          records_.push_back(r);
      })) {}

Capture::~Capture() { remove_sink(id_); }

std::vector<Record> Capture::records() const {
    MutexLock lock(mu_);
    return records_;
}

bool Capture::contains(std::string_view text) const {
    MutexLock lock(mu_);
    for (const auto& r : records_)
        if (r.message.find(text) != std::string::npos) return true;
    return false;
}

void Capture::clear() {
    MutexLock lock(mu_);
    records_.clear();
}

}  // namespace corvane::log
