/*
 * Checks how Args reads the arguments of a command call: which JSON forms a reader accepts, and
 * the exact error text for the rest. A table drives the readers through one function that turns
 * any result into text, so a row needs just a kind, the call's JSON and the outcome. The tests
 * after it cover the names in the message, a bytes payload, an empty key, a call that is no object
 * and errors from a caller's own reader.
 */
#include "corvane/gui/args.hpp"

#include <gtest/gtest.h>

#include "test_shell.hpp"

namespace corvane::gui {
namespace {

using nlohmann::json;

enum class Kind { Text, Flag, OptFlag, U8, U16, U32, F64, F32, Value, Bytes, Channel };

struct Case {
    Kind kind;
    const char* args;        // the JSON object of the call
    const char* error;       // nullptr: accepted
    const char* value = "";  // the accepted value, as JSON text
};

// Reads the key "k" with the reader for kind and returns the value as JSON text. A failure returns
// an empty string and puts the message in err; a success leaves err alone, so the caller passes a
// fresh one for each row.
std::string read(Kind kind, const Args& a, std::string& err) {
    // Generic because the readers return different Result types; the branch for the value's type
    // is picked at compile time.
    auto take = [&](auto r) -> std::string {
        if (!r.ok()) {
            err = r.error();
            return "";
        }
        // An absent optional becomes "none", which keeps it apart from the JSON null of a Value. A
        // channel is only named, as the rows do not compare what is in it.
        if constexpr (std::is_same_v<std::decay_t<decltype(r.value())>, std::optional<bool>>)
            return r.value() ? json(*r.value()).dump() : "none";
        else if constexpr (std::is_same_v<std::decay_t<decltype(r.value())>, std::shared_ptr<BinaryChannel>>)
            return "channel";
        else return json(r.value()).dump();
    };
    switch (kind) {
        case Kind::Text: return take(a.text("k"));
        case Kind::Flag: return take(a.flag("k"));
        case Kind::OptFlag: return take(a.opt_flag("k"));
        case Kind::U8: return take(a.u8("k"));
        case Kind::U16: return take(a.u16("k"));
        case Kind::U32: return take(a.u32("k"));
        case Kind::F64: return take(a.f64("k"));
        case Kind::F32: return take(a.f32("k"));
        case Kind::Value: return take(a.value("k"));
        case Kind::Bytes: return take(a.bytes("k"));
        case Kind::Channel: return take(a.channel("k"));
    }
    return "";
}

// What the errors in the table have in common; a row holds the text that follows it.
constexpr const char* kPrefix = "invalid args `k` for command `cmd`: ";

TEST(Args, EveryKindAcceptsItsFormAndRefusesTheRest) {
    // Limits come in pairs, such as 255 and 256 for U8 or 4294967295 and 4294967296 for U32. A
    // whole number written with a fraction is refused for an integer: 8320.0 parses as floating
    // point. The other way round is allowed, so F64 takes 3 and gives 3.0.
    const Case cases[] = {
        {Kind::Text, R"({"k":"abc"})", nullptr, R"("abc")"},
        {Kind::Text, R"({"k":""})", nullptr, R"("")"},
        {Kind::Text, R"({"k":" x "})", nullptr, R"(" x ")"},  // untrimmed
        {Kind::Text, R"({"k":42})", "invalid type: integer `42`, expected a string"},
        {Kind::Text, R"({"k":null})", "invalid type: null, expected a string"},
        {Kind::Text, R"({"k":true})", "invalid type: boolean `true`, expected a string"},
        {Kind::Text, R"({})", "command cmd missing required key k"},
        {Kind::Flag, R"({"k":false})", nullptr, "false"},
        {Kind::Flag, R"({"k":1})", "invalid type: integer `1`, expected a boolean"},
        {Kind::Flag, R"({"k":null})", "invalid type: null, expected a boolean"},
        {Kind::OptFlag, R"({})", nullptr, "none"},
        {Kind::OptFlag, R"({"k":null})", nullptr, "none"},
        {Kind::OptFlag, R"({"k":true})", nullptr, "true"},
        {Kind::OptFlag, R"({"k":"yes"})", "invalid type: string \"yes\", expected a boolean"},
        {Kind::U8, R"({"k":255})", nullptr, "255"},
        {Kind::U8, R"({"k":256})", "invalid value: integer `256`, expected u8"},
        {Kind::U8, R"({"k":1.5})", "invalid type: floating point `1.5`, expected u8"},
        {Kind::U16, R"({"k":8320})", nullptr, "8320"},
        {Kind::U16, R"({"k":0})", nullptr, "0"},
        {Kind::U16, R"({"k":8320.5})", "invalid type: floating point `8320.5`, expected u16"},
        {Kind::U16, R"({"k":8320.0})", "invalid type: floating point `8320.0`, expected u16"},
        {Kind::U16, R"({"k":-1})", "invalid value: integer `-1`, expected u16"},
        {Kind::U16, R"({"k":70000})", "invalid value: integer `70000`, expected u16"},
        {Kind::U16, R"({"k":"8320"})", "invalid type: string \"8320\", expected u16"},
        {Kind::U32, R"({"k":4294967295})", nullptr, "4294967295"},
        {Kind::U32, R"({"k":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {Kind::F64, R"({"k":3})", nullptr, "3.0"},
        {Kind::F64, R"({"k":-2.5})", nullptr, "-2.5"},
        {Kind::F64, R"({"k":"3"})", "invalid type: string \"3\", expected f64"},
        {Kind::F32, R"({"k":0.5})", nullptr, "0.5"},
        {Kind::Value, R"({"k":null})", nullptr, "null"},
        {Kind::Value, R"({"k":{"a":[1]}})", nullptr, R"({"a":[1]})"},
        {Kind::Value, R"({})", "command cmd missing required key k"},
        {Kind::Bytes, R"({"k":[]})", nullptr, "[]"},
        {Kind::Bytes, R"({"k":[0,255,7]})", nullptr, "[0,255,7]"},
        {Kind::Bytes, R"({"k":[1,256]})", "invalid value: integer `256`, expected u8"},
        {Kind::Bytes, R"({"k":[-1]})", "invalid value: integer `-1`, expected u8"},
        {Kind::Bytes, R"({"k":"AAEC"})", "invalid type: string \"AAEC\", expected a sequence"},
        {Kind::Channel, R"({"k":{"__corvaneChannel":1}})", nullptr, "channel"},
        {Kind::Channel, R"({"k":7})", "expected a binary channel"},
    };
    testing::FakeShell shell;
    for (const auto& c : cases) {
        Call call{"cmd", json::parse(c.args), nullptr};
        Args args(call, &shell);
        std::string err;
        std::string got = read(c.kind, args, err);
        if (c.error) {
            EXPECT_EQ(err, std::string(kPrefix) + c.error) << c.args;
        } else {
            // A failed read also returns an empty string, so err is compared as well and shows why
            // the value is missing.
            EXPECT_EQ(err, "") << c.args;
            EXPECT_EQ(got, c.value) << c.args;
        }
    }
}

TEST(Args, NamesTheCommandAndKeyAsThePageSeesThem) {
    // Both names differ from those in the table, which shows that the message takes them from the
    // call and the lookup. Each appears twice, in the prefix and in the detail.
    Call call{"engine_find", json::object(), nullptr};
    Args args(call, nullptr);
    auto r = args.text("binary");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(),
              "invalid args `binary` for command `engine_find`: command engine_find missing required key binary");
}

TEST(Args, ABytesPayloadRefusesEveryArgument) {
    // The body is raw bytes and not JSON, so there is no object in which a key could be found or
    // be absent.
    Call call{"set_alerts", std::vector<std::uint8_t>{1, 2}, nullptr};
    Args args(call, nullptr);
    auto r = args.flag("on");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(),
              "invalid args `on` for command `set_alerts`: command set_alerts expected a value for key on but the "
              "IPC call used a bytes payload");
    EXPECT_FALSE(args.opt_flag("fm").ok());  // even an optional one
}

TEST(Args, AnEmptyKeyIsRefused) {
    // The empty key is present and its value 1 would fit a u8, so the refusal can only come from
    // the name.
    Call call{"cmd", json::object({{"", 1}}), nullptr};
    Args args(call, nullptr);
    EXPECT_EQ(args.u8("").error(),
              "invalid args `` for command `cmd`: command cmd has an argument with no name with a non-optional value");
}

TEST(Args, ExtraKeysAreIgnoredAndNonObjectsHaveNoKeys) {
    Call call{"cmd", json::parse(R"({"k":"v","other":1,"more":[1,2]})"), nullptr};
    EXPECT_EQ(Args(call, nullptr).text("k").value(), "v");
    // The array holds "k" as an element and not as a key, so the key is reported as missing; there
    // is no separate error for the wrong type of body.
    Call arr{"cmd", json::parse(R"(["k"])"), nullptr};
    EXPECT_EQ(Args(arr, nullptr).text("k").error(),
              "invalid args `k` for command `cmd`: command cmd missing required key k");
}

TEST(Args, ARecordReaderErrorBecomesTheDetail) {
    Call call{"config_check", json::parse(R"({"config":{"station":5}})"), nullptr};
    Args args(call, nullptr);
    // In this call config is an object but its station is the number 5, so the second half of the
    // condition fails. The reader's text must then follow the usual prefix unchanged.
    std::function<Result<int>(const json&)> reader = [](const json& v) -> Result<int> {
        if (!v.is_object() || !v["station"].is_object()) return fail("station: invalid type");
        return 1;
    };
    EXPECT_EQ(args.read<int>("config", reader).error(),
              "invalid args `config` for command `config_check`: station: invalid type");
}

}  // namespace
}  // namespace corvane::gui
