/*
 * Passes each line to the sink held in one shared atomic pointer, or prints it when that pointer
 * is null.
 */
#include "corvane/base/diagnostic.hpp"

#include <atomic>
#include <cstdio>

namespace corvane {
namespace {

// Function-local, so the cell is ready even for another file's static initializer.
std::atomic<DiagnosticSink>& sink_cell() {
    static std::atomic<DiagnosticSink> cell{nullptr};
    return cell;
}

}  // namespace

DiagnosticSink set_diagnostic_sink(DiagnosticSink sink) { return sink_cell().exchange(sink); }

void report_diagnostic(DiagnosticLevel level, std::string_view target, std::string_view message) {
    // Loaded once: a concurrent swap to nullptr cannot fall between test and call.
    if (DiagnosticSink sink = sink_cell().load()) {
        sink(level, target, message);
        return;
    }
    // The precision bounds each view, which need not end in a null.
    std::fprintf(stderr, "%s %.*s: %.*s\n", level == DiagnosticLevel::Error ? "ERROR" : "WARN",
                 static_cast<int>(target.size()), target.data(), static_cast<int>(message.size()), message.data());
}

}  // namespace corvane
