// The log facade: records with a level, a target (the module that writes) and
// an origin, passed to every registered sink while the level is enabled.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/base/mutex.hpp"

namespace corvane::log {

enum class Level : int { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

std::string_view level_name(Level level);  // "ERROR", "WARN", ...

struct Record {
    Level level;
    std::string target;
    std::string message;
    std::string module;  // origin: the writing module's path, e.g. "corvane_log::limit"
    const char* file;
    int line;
};

// A line of level n is written when n is not above the maximum (default info;
// CORVANE_LOG=<name> changes it at start-up).
void set_max_level(Level level);
Level max_level();
inline bool enabled(Level level) {
    return level != Level::Off && static_cast<int>(level) <= static_cast<int>(max_level());
}

// Writes the record to every sink. Messages carry text from outside (a key
// name from a web client, a host line, an engine's output), so the message a
// sink gets is always one line: its control characters are escaped (see one_line).
void write(const Record& record);

// The message with its line breaks and other control characters escaped: "\n",
// "\r", "\t", "\xHH" for the other C0 controls and DEL, "\u00HH" for the C1
// controls and "\u2028"/"\u2029" for the Unicode line and paragraph separators.
std::string one_line(std::string_view message);
bool is_one_line(std::string_view message);

using Sink = std::function<void(const Record&)>;
// Sinks are called in turn under the facade's lock; a sink must not log.
std::uint64_t add_sink(Sink sink);
void remove_sink(std::uint64_t id);
// The standard-error sink that a program has unless it removes it.
void set_stderr_sink(bool on);

// Collects every record while it lives; for tests.
class Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    std::vector<Record> records() const;
    bool contains(std::string_view text) const;  // some message contains text
    void clear();

private:
    mutable Mutex mu_;
    std::vector<Record> records_ GUARDED_BY(mu_);
    std::uint64_t id_;
};

}  // namespace corvane::log

#define CV_LOG(lvl, target, ...)                                                                              \
    do {                                                                                                      \
        if (::corvane::log::enabled(lvl))                                                                     \
            ::corvane::log::write({lvl, (target), ::fmt::format(__VA_ARGS__), (target), __FILE__, __LINE__}); \
    } while (0)
#define CV_ERROR(target, ...) CV_LOG(::corvane::log::Level::Error, target, __VA_ARGS__)
#define CV_WARN(target, ...) CV_LOG(::corvane::log::Level::Warn, target, __VA_ARGS__)
#define CV_INFO(target, ...) CV_LOG(::corvane::log::Level::Info, target, __VA_ARGS__)
#define CV_DEBUG(target, ...) CV_LOG(::corvane::log::Level::Debug, target, __VA_ARGS__)
#define CV_TRACE(target, ...) CV_LOG(::corvane::log::Level::Trace, target, __VA_ARGS__)
