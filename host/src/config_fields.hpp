// The field tables of the seven sections: name, kind and member of every key
// in declaration order. They drive reading, writing and the key lists of the
// reader's messages, so each key is named once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "corvane/host/config.hpp"

namespace corvane::host::detail {

template <class S>
using FieldRef = std::variant<std::string S::*, bool S::*, std::uint8_t S::*, std::uint16_t S::*, std::uint32_t S::*,
                              std::uint64_t S::*, std::int64_t S::*, double S::*, std::vector<std::string> S::*>;

template <class S>
struct Field {
    std::string_view name;
    FieldRef<S> ref;
};

template <class S>
struct Section {
    std::string_view name;
    std::string_view struct_name;  // as the reader names it: "struct Modem"
    S Config::*member;
    std::vector<Field<S>> fields;
};

using Sections = std::tuple<Section<Station>, Section<HostPorts>, Section<Modem>, Section<Audio>, Section<PttConfig>,
                            Section<RigConfig>, Section<Log>>;

const Sections& sections();

// Calls f(section) for each section in declaration order.
template <class F>
void for_each_section(F&& f) {
    std::apply([&](const auto&... s) { (f(s), ...); }, sections());
}

}  // namespace corvane::host::detail
