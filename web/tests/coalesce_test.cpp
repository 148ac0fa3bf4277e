/*
 * Checks how a backlog of client messages is thinned before sending. event_type_of finds a
 * message's type by scanning its text, coalesce_keep_flags marks which entries survive, and
 * drain_coalesced applies both ideas to a message in hand plus whatever is waiting in the queue.
 */
#include <gtest/gtest.h>

#include "corvane/web/stream.hpp"

namespace corvane::web {
namespace {

TEST(EventTypeOf, ScanWithoutParsing) {
    struct Case {
        const char* text;
        const char* type;
    };
    const Case cases[] = {
        {R"({"type":"status","x":1})", "status"},
        {R"({"a":1,"type":"log","text":"x"})", "log"},
        {R"({"a":{"type":"inner"},"type":"outer"})", "inner"},  // first occurrence counts
        {R"({"type": "status"})", ""},                          // no space allowed
        {R"({"kind":"status"})", ""},
        {R"({"type":"unterminated)", ""},
        {R"({"type":""})", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(event_type_of(c.text), c.type) << c.text;
}

TEST(CoalesceKeepFlags, KeepsNewestStatusAndSpectrumAndEverythingElse) {
    using V = std::vector<std::string>;
    struct Case {
        V types;
        std::vector<bool> keep;
    };
    // A status or spectrum is dropped when a later one of the same type exists. In the first case
    // the status at index 0 gives way to index 2 and the spectrum at 3 to the one at 4. Repeated
    // logs and untyped entries stay.
    const Case cases[] = {
        {V{"status", "log", "status", "spectrum", "spectrum"}, {false, true, true, false, true}},
        {V{"log", "log"}, {true, true}},
        {V{"", "", "status"}, {true, true, true}},
        {V{"Status", "status"}, {true, true}},  // exact comparison
        {V{"spectrum", "status", "spectrum", "status"}, {false, false, true, true}},
        {V{}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(coalesce_keep_flags(c.types), c.keep);
}

TEST(DrainCoalesced, TakesWhatIsWaitingAndKeepsOrder) {
    auto q = make_client_queue();
    for (const char* t : {R"({"type":"log","n":1})", R"({"type":"status","n":2})", R"({"type":"spectrum","n":3})",
                          R"({"type":"spectrum","n":4})"})
        ASSERT_TRUE(q.sender.try_put(make_message(t)));
    // The first argument is a message already taken from the queue, so it is the oldest of the
    // batch: status 0 gives way to status 2, and spectrum 3 to spectrum 4.
    auto batch = drain_coalesced(make_message(R"({"type":"status","n":0})"), q.receiver);
    std::vector<std::string> got;
    got.reserve(batch.size());
    for (auto& m : batch) got.push_back(*m);
    EXPECT_EQ(got, (std::vector<std::string>{R"({"type":"log","n":1})", R"({"type":"status","n":2})",
                                             R"({"type":"spectrum","n":4})"}));
    Message m;
    // The queue is empty but its sender still lives, so the answer is TimedOut and not Closed.
    EXPECT_EQ(q.receiver.try_recv(m), RecvStatus::TimedOut);
}

}  // namespace
}  // namespace corvane::web
