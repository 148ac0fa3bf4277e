// Our own TOML writer: toml++ only parses. Texts are always single-line basic
// strings, so a generated line that begins with "[" is always a header, which
// the splicing of kept keys relies on.
#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>

#include "corvane/base/text.hpp"
#include "corvane/host/config_value.hpp"

namespace corvane::host {

// Walks the text one UTF-8 character at a time; start to i spans the bytes of the current one, so
// ordinary characters are copied unchanged and only special ones are escaped.
std::string toml_string(std::string_view s) {
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        size_t start = i;
        char32_t c = text::next_utf8(s, i);
        switch (c) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\b': out += "\\b"; continue;
            case '\t': out += "\\t"; continue;
            case '\n': out += "\\n"; continue;
            case '\f': out += "\\f"; continue;
            case '\r': out += "\\r"; continue;
            default: break;
        }
        if (c < 0x20 || c == 0x7f) out += fmt::format("\\u{:04X}", static_cast<unsigned>(c));
        else if (c == 0xfffd && s.substr(start, i - start) != "\xef\xbf\xbd")
            out += "\\uFFFD";  // a byte that is not UTF-8: TOML text must be
        else out.append(s.substr(start, i - start));
    }
    out += '"';
    return out;
}

// A key with a full stop is quoted, since a bare a.b would be read as key b inside table a. An
// empty key is quoted too, because TOML has no empty bare key.
std::string toml_key(std::string_view key) {
    bool bare = !key.empty();
    for (char ch : key)
        if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' ||
              ch == '_'))
            bare = false;
    return bare ? std::string(key) : toml_string(key);
}

// toml++ refuses a number token longer than this, so a float whose plain form
// would be longer (1e300, 5e-324) is written with the same shortest digits in
// exponent form, which any TOML reader takes.
constexpr size_t kMaxTomlNumberChars = 126;

std::string toml_float(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    std::string plain = text::format_float_point(v);
    if (plain.size() <= kMaxTomlNumberChars) return plain;
    // Without a precision, to_chars writes the shortest digits that read back as the same double,
    // about 24 characters at most, so the buffer cannot run out.
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    return std::string(buf, end);
}

// Writes any value on one line, calling itself for the members of arrays and tables. A failure
// deep inside fails the whole value, so no partial text gets out.
Result<std::string> toml_inline(const ConfigValue& value) {
    return std::visit(
        [](const auto& x) -> Result<std::string> {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>) return fail("unsupported unit type");
            else if constexpr (std::is_same_v<T, bool>) return std::string(x ? "true" : "false");
            else if constexpr (std::is_same_v<T, std::int64_t>) return fmt::format("{}", x);
            else if constexpr (std::is_same_v<T, std::uint64_t>) {
                // TOML integers are signed 64-bit: 9223372036854775807 is written, one more is
                // refused.
                if (x > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                    return fail("u64 value was too large");
                return fmt::format("{}", x);
            } else if constexpr (std::is_same_v<T, double>) return toml_float(x);
            else if constexpr (std::is_same_v<T, std::string>) return toml_string(x);
            else if constexpr (std::is_same_v<T, TomlDateTime>) return x.text;
            else if constexpr (std::is_same_v<T, ConfigArray>) {
                std::string out = "[";
                for (size_t i = 0; i < x.size(); ++i) {
                    if (i) out += ", ";
                    out += TRY(toml_inline(x[i]));
                }
                return out + "]";
            } else {
                if (x.empty()) return std::string("{}");
                std::string out = "{ ";
                bool first = true;
                for (const auto& [k, v] : x) {
                    if (!first) out += ", ";
                    first = false;
                    out += toml_key(k) + " = " + TRY(toml_inline(v));
                }
                return out + " }";
            }
        },
        value.v);
}

namespace {

// The header must arrive already quoted by toml_key, as it is placed between the brackets
// unchanged. Plain keys are gathered first because any key after a sub-table's header would belong
// to that sub-table.
Status emit_table(const std::string& header, const ConfigTable& table, std::string& out) {
    std::string plain;
    // An array of tables is not itself a table here, so it is written inline and never as a
    // [[header]].
    for (const auto& [k, v] : table)
        if (!v.is<ConfigTable>()) plain += toml_key(k) + " = " + TRY(toml_inline(v)) + "\n";
    bool has_sub = false;
    // An empty table has no sub-table, so it still gets its header and is not lost when read back.
    for (const auto& [k, v] : table) has_sub = has_sub || v.is<ConfigTable>();
    // A table holding only tables needs no header of its own.
    if (!plain.empty() || !has_sub) {
        // This blank line between sections is what flush_section_extras looks for when it adds
        // keys.
        if (!out.empty()) out += "\n";
        out += "[" + header + "]\n" + plain;
    }
    for (const auto& [k, v] : table)
        if (auto sub = v.get<ConfigTable>()) TRY(emit_table(header + "." + toml_key(k), *sub, out));
    return {};
}

}  // namespace

// Two passes keep plain values above the first header; below it they would be read as part of that
// table.
Result<std::string> toml_document(const ConfigTable& tables) {
    std::string out;
    std::string top;
    for (const auto& [k, v] : tables)
        if (!v.is<ConfigTable>()) top += toml_key(k) + " = " + TRY(toml_inline(v)) + "\n";
    out = top;
    for (const auto& [k, v] : tables)
        if (auto t = v.get<ConfigTable>()) TRY(emit_table(toml_key(k), *t, out));
    return out;
}

}  // namespace corvane::host
