// Reading TOML text with toml++ into the configuration's value model. toml++
// limits nested arrays and inline tables, but not the parts of a dotted name
// ([a.a.a...] or a.a.a = 1): a long enough one builds tables so deep that
// freeing them overflows the stack. The text is scanned for that first.
#include <toml++/toml.h>

#include <fmt/format.h>

#include <sstream>

#include "corvane/host/config_value.hpp"

namespace corvane::host {
namespace {

// Dotted parts allowed in one name; a key of the file needs two at most.
constexpr int kMaxDottedParts = 16;

// Counts the full stops between two structural characters outside strings
// and comments; a dotted name is one such run. Numbers add at most one.
bool dotted_name_too_long(std::string_view s) {
    int run = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '#') {
            while (i < s.size() && s[i] != '\n') ++i;
            run = 0;
            continue;
        }
        if (c == '"' || c == '\'') {
            bool multi = s.substr(i, 3) == std::string(3, c);
            size_t j = i + (multi ? 3 : 1);
            while (j < s.size()) {
                if (c == '"' && s[j] == '\\') {
                    j += 2;
                    continue;
                }
                if (multi ? s.substr(j, 3) == std::string(3, c) : s[j] == c) break;
                if (!multi && s[j] == '\n') break;
                ++j;
            }
            i = multi ? j + 2 : j;
            continue;
        }
        if (c == '.') {
            if (++run >= kMaxDottedParts) return true;
        } else if (c == '=' || c == '[' || c == ']' || c == '{' || c == '}' || c == ',' || c == '\n') {
            run = 0;
        }
    }
    return false;
}

Result<ConfigValue> convert(const toml::node& node, int depth);

Result<ConfigTable> convert_table(const toml::table& t, int depth) {
    if (depth > kMaxConfigDepth)
        return fail(fmt::format("the configuration nests tables or arrays more than {} deep", kMaxConfigDepth));
    ConfigTable out;
    for (const auto& [k, v] : t) out.emplace(std::string(k.str()), TRY(convert(v, depth + 1)));
    return out;
}

template <class T>
std::string printed(const T& x) {
    std::ostringstream os;
    os << x;
    return os.str();
}

Result<ConfigValue> convert(const toml::node& node, int depth) {
    if (auto t = node.as_table()) return ConfigValue(TRY(convert_table(*t, depth)));
    if (auto a = node.as_array()) {
        if (depth > kMaxConfigDepth)
            return fail(fmt::format("the configuration nests tables or arrays more than {} deep", kMaxConfigDepth));
        ConfigArray out;
        for (const auto& e : *a) out.push_back(TRY(convert(e, depth + 1)));
        return ConfigValue(std::move(out));
    }
    if (auto s = node.as_string()) return ConfigValue(s->get());
    if (auto i = node.as_integer()) return ConfigValue(std::int64_t{i->get()});
    if (auto f = node.as_floating_point()) return ConfigValue(f->get());
    if (auto b = node.as_boolean()) return ConfigValue(b->get());
    if (auto d = node.as_date()) return ConfigValue(TomlDateTime{printed(d->get())});
    if (auto t = node.as_time()) return ConfigValue(TomlDateTime{printed(t->get())});
    if (auto dt = node.as_date_time()) return ConfigValue(TomlDateTime{printed(dt->get())});
    return fail("a TOML value of an unknown kind");
}

}  // namespace

Result<ConfigTable> parse_toml_table(std::string_view text) {
    if (text.size() > kMaxConfigTextBytes)
        return fail(
            fmt::format("the configuration is too large: {} bytes (at most {})", text.size(), kMaxConfigTextBytes));
    if (dotted_name_too_long(text))
        return fail(fmt::format("the configuration has a dotted name of more than {} parts", kMaxDottedParts));
    try {
        toml::table table = toml::parse(text);
        return convert_table(table, 1);
    } catch (const toml::parse_error& e) {
        const auto& at = e.source().begin;
        // toml++ capitalises its messages; ours begin in lower case.
        std::string what(e.description());
        if (!what.empty() && what[0] >= 'A' && what[0] <= 'Z') what[0] = static_cast<char>(what[0] - 'A' + 'a');
        return fail(fmt::format("{} at line {}, column {}", what, at.line, at.column));
    }
}

}  // namespace corvane::host
