// Where the layers beneath the log (base/, platform/) send a line that must not
// be lost: a thread body that threw, a forced end that failed. They cannot
// include the log, which stands above them; the log installs itself here when a
// program links it, and until then such a line goes to standard error.
#pragma once

#include <string_view>

namespace corvane {

enum class DiagnosticLevel { Error, Warn };

using DiagnosticSink = void (*)(DiagnosticLevel level, std::string_view target, std::string_view message);

// Replaces the sink (nullptr: standard error again) and answers the one it replaced.
DiagnosticSink set_diagnostic_sink(DiagnosticSink sink);
void report_diagnostic(DiagnosticLevel level, std::string_view target, std::string_view message);

}  // namespace corvane
