// The (tr)uSDX dialect: the answer cutter and the summary over tables, and
// the check and the keying against a small radio on the far side of a pty
// (one that answers, answers late, garbles, chatters while settling, or
// goes away).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "corvane/audio/trusdx/trusdx.hpp"
#include "fake_trusdx.hpp"

namespace corvane::audio {
namespace {

using namespace testing;
using namespace std::chrono_literals;

// Each row is fed twice, in one piece and byte by byte, and both must give the same answers.
TEST(TrusdxReader, CutsAnswersAndSkipsStreams) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> want;
    };
    // The rows of 64 and 65 letters sit on either side of the limit: the 65th "A" turns the text
    // into stream data, which swallows the "B" up to the ";" and leaves only ID1. The bytes EF BF
    // BD are U+FFFD, the replacement character.
    const Case cases[] = {
        {"answers trimmed", " ID020 ;\r\nFA00007074000;;", {"ID020", "FA00007074000"}},
        {"a stream after US ends at the next ;", "US\x80\x81\x7f;MD2;", {"MD2"}},
        {"US after white space starts a stream too", "\n US abc;IF1;", {"IF1"}},
        {"more than 64 bytes without ; is stream data", std::string(65, 'A') + "B;ID1;", {"ID1"}},
        {"64 bytes are still an answer", std::string(64, 'A') + ";", {std::string(64, 'A')}},
        {"invalid UTF-8 replaced", "ID\xff;", {"ID\xef\xbf\xbd"}},
        {"an unfinished answer waits", "ID02", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cutters are new for each row, as the unfinished "ID02" would otherwise run into the
        // next one.
        TrusdxReader whole;
        whole.feed(c.bytes);
        EXPECT_EQ(whole.take_answers(), c.want);
        TrusdxReader bytewise;  // the cut does not depend on how the bytes arrive
        std::vector<std::string> got;
        for (char ch : c.bytes) {
            bytewise.feed({&ch, 1});
            // Emptied after every byte, so an answer must be complete at its ";" and must not be
            // handed out again later.
            for (auto& a : bytewise.take_answers()) got.push_back(a);
        }
        EXPECT_EQ(got, c.want);
    }
}

TEST(TrusdxSummary, Pieces) {
    struct Case {
        std::vector<std::string> answers;
        std::optional<std::string> want;
    };
    // FA wins over IF, so the first row names the frequency once. With two IF answers the later
    // one counts. "IF0001407" has 7 characters after the head, fewer than the 11 needed, and gives
    // only "IF status". A bare "ID" still counts as a reply, hence the space at the end and no
    // "(no reply to ID;)". "E" and "X" are too short to have a head, and "ZZ1" has an unknown one.
    const Case cases[] = {
        {{"ID020", "FA00007074000", "MD2", "IF00007074000     +00000000002000000"},
         "ID 020, VFO A 7.074000 MHz, mode USB"},
        {{"IF00014074000xyz"}, "frequency 14.074000 MHz (IF) (no reply to ID;)"},
        {{"IF0001407"}, "IF status (no reply to ID;)"},
        {{"IF00014074000", "IF00007000000"}, "frequency 7.000000 MHz (IF) (no reply to ID;)"},
        {{"MD9"}, "mode 9 (no reply to ID;)"},
        {{"MD 3 "}, "mode CW (no reply to ID;)"},
        {{"FAabc"}, std::nullopt},
        {{"FA+14074000", "ID"}, "VFO A 14.074000 MHz, ID "},
        {{"E", "X", "ZZ1"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        // front() on an empty vector is undefined, and the last row has no answers.
        SCOPED_TRACE(c.answers.empty() ? "" : c.answers.front());
        EXPECT_EQ(trusdx_summary(c.answers), c.want);
    }
    EXPECT_EQ(trusdx_report("COM7", {"ID020", "FA00007074000", "MD2", "IF00007074000"}).value(),
              "COM7: the (tr)uSDX answered: ID 020, VFO A 7.074000 MHz, mode USB");
    // Answers without a single usable piece are listed in the error, with the quote and the
    // backslash escaped.
    auto odd = trusdx_report("COM7", {"E", R"(a"b\c)"});
    EXPECT_EQ(odd.kind(), IoKind::Other);
    EXPECT_EQ(odd.error(), R"(COM7: unexpected answer ["E", "a\"b\\c"])");
    // An empty list has its own message rather than an empty pair of brackets.
    EXPECT_EQ(trusdx_report("COM7", {}).error(), "COM7: no answer to ID;FA;MD;IF;");
}

// Each row gives the radio's reply to one command at a time, named without its ";", and the text
// trusdx_check must end with.
TEST(TrusdxCheck, AgainstARadioOnAPty) {
    struct Case {
        const char* name;
        std::function<RadioReply(const std::string&)> radio;
        std::chrono::milliseconds timeout;
        std::string want;  // the report, or the error after the port's name
        bool ok;
    };
    const Case cases[] = {
        {"answers at once", FakeTrusdx::standard, 1000ms, "the (tr)uSDX answered: ID 020, VFO A 7.074000 MHz, mode USB",
         true},
        {"answers late, within the time-out",
         [](const std::string& c) {
             auto r = FakeTrusdx::standard(c);
             // The wait starts after the query is written, so 300 ms fits well within 2000 ms.
             if (c == "ID") r.delay = 300ms;
             return r;
         },
         2000ms, "the (tr)uSDX answered: ID 020, VFO A 7.074000 MHz, mode USB", true},
        {"answers after the time-out",
         [](const std::string& c) {
             auto r = FakeTrusdx::standard(c);
             // Twice the time-out. The expected text names no answer at all, so the replies to the
             // later commands must not arrive in time either.
             if (c == "ID") r.delay = 600ms;
             return r;
         },
         300ms, "no answer to ID;FA;MD;IF;", false},
        // (What a radio says while it settles is dropped: the USB reader's test
        // shows it with reads whose timing it sets.)
        {"answers only IF",
         [](const std::string& c) -> RadioReply {
             // The IF answer alone ends the wait, well before the 1000 ms are over.
             if (c == "IF") return {"IF00014074000     ;"};
             return {};
         },
         1000ms, "the (tr)uSDX answered: frequency 14.074000 MHz (IF) (no reply to ID;)", true},
        {"garbles every answer",
         [](const std::string& c) -> RadioReply {
             if (c == "ID") return {"E;"};
             // The cutter drops "US" and the bytes up to the first ";", so only "?" is left of
             // this reply. No answer begins with IF, so this row waits out its whole time-out.
             if (c == "IF") return {"US\x80\x80\x80;?;"};
             return {};
         },
         1000ms, "unexpected answer [\"E\", \"?\"]", false},
        {"goes away when asked",
         [](const std::string& c) -> RadioReply {
             if (c == "ID") return FakeTrusdx::gone();
             return {};
         },
         1000ms, "serial port closed", false},
        {"never answers", [](const std::string&) { return RadioReply{}; }, 200ms, "no answer to ID;FA;MD;IF;", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PtyPair pty;
        ASSERT_GE(pty.far, 0);
        // Declared after `pty`, so the radio is destroyed first, while the pair it uses still
        // exists.
        FakeTrusdx radio(pty, c.radio);
        auto r = trusdx_check(pty.path, c.timeout);
        if (c.ok) {
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_EQ(*r, pty.path + ": " + c.want);
        } else {
            ASSERT_FALSE(r.ok()) << *r;
            // A failed read or write comes back as the port reported it, without the path; the
            // other errors are made by trusdx_report, which puts the path first.
            EXPECT_EQ(r.error(), std::string(c.name) == "goes away when asked" ? c.want : pty.path + ": " + c.want);
        }
        // Holds for the failing rows too: both commands are written before any answer is judged.
        EXPECT_TRUE(radio.received().starts_with(";UA0;;ID;FA;MD;IF;")) << radio.received();
    }
}

// The space after the first name must survive into the error. The two USB names fail at different
// steps: the first is well formed but no provider is installed, the second does not parse. The
// keying test stops there as well, before anything is written.
TEST(TrusdxCheck, OpenErrorsKeepTheNameAsGiven) {
    auto r = trusdx_check("/nonexistent/ttyX0 ");
    EXPECT_EQ(r.error(), "/nonexistent/ttyX0 : No such file or directory (os error 2)");
    EXPECT_EQ(trusdx_check("usb:1a86:7523").error(), "USB devices by usb:VVVV:PPPP are not reachable on this platform");
    EXPECT_EQ(trusdx_ptt_test("usb:1a86", 1).error(), "usb:1a86: a USB device is usb:VVVV:PPPP");
}

TEST(TrusdxKey, OneSecondOfSilenceThenReceive) {
    PtyPair pty;
    FakeTrusdx radio(pty, [](const std::string&) { return RadioReply{}; });
    auto start = std::chrono::steady_clock::now();
    // The last block is due at 1.0 - 0.04 = 0.96 s, which leaves the 900 ms bound below some room.
    auto r = trusdx_ptt_test(pty.path, 1.0);
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, pty.path + ": keyed by CAT (TX0) for 1 s with silence, then RX");
    // Paced to the second of silence it carries, less the 40 ms it runs ahead.
    EXPECT_GE(took, 900ms);
    std::string want = ";UA0;;TX0;" + std::string(11520, '\x80') + ";RX;";
    // The call can return before the far side has read everything, so the length is polled for up
    // to 10 s.
    ASSERT_TRUE([&] {
        for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;
             std::this_thread::sleep_for(5ms))
            if (radio.received().size() >= want.size()) return true;
        return false;
    }());
    // Compared inside EXPECT_TRUE so that a mismatch prints a byte count instead of 11 KB of
    // silence.
    EXPECT_TRUE(radio.received() == want) << radio.received().size() << " bytes";
}

TEST(TrusdxKey, NoSilenceForNoTime) {
    // Zero and -1 fail the "above 0" test, NaN and infinity the finite one. All four give 0 bytes,
    // yet the call succeeds and the key is still followed by ";RX;".
    for (double seconds : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(seconds);
        PtyPair pty;
        FakeTrusdx radio(pty, [](const std::string&) { return RadioReply{}; });
        auto r = trusdx_ptt_test(pty.path, seconds);
        ASSERT_TRUE(r.ok()) << r.error();
        ASSERT_TRUE([&] {
            for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;
                 std::this_thread::sleep_for(5ms))
                if (radio.received() == ";UA0;;TX0;;RX;") return true;
            return false;
        }()) << radio.received();
    }
    // Position 0 means that the error begins with the name.
    EXPECT_EQ(trusdx_ptt_test("/dev/null-port", 0.5).error().find("/dev/null-port: "), 0u);
}

// A writer that fails part-way: the keying stops, still tries ";RX;", and
// reports the first failure.
class FailingWriter : public CatWriter {
public:
    // `fail_at` counts writes from 1. Only that one write fails; those after it succeed again.
    explicit FailingWriter(int fail_at) : fail_at_(fail_at) {}
    IoStatus write_all(std::string_view b) override {
        // Recorded before the failure is decided, so a refused write is in the list too.
        writes.emplace_back(b);
        if (static_cast<int>(writes.size()) == fail_at_) return io_error(IoKind::TimedOut, "serial write timed out");
        return {};
    }
    // Nothing is ever pending, so the drain after the silence ends at its first look.
    IoResult<size_t> pending() override { return size_t{0}; }
    IoStatus discard() override { return {}; }
    std::vector<std::string> writes;

private:
    int fail_at_;
};

TEST(TrusdxKey, AFailedSilenceStillReturnsToReceive) {
    FailingWriter w(3);  // the key, one block of silence, then the failure
    auto r = trusdx_key_with_silence(w, 1.0);
    EXPECT_EQ(r.error(), "serial write timed out");
    // Four writes: the key, a block that passes, the block that fails, and ";RX;". No silence is
    // sent after the failure.
    ASSERT_EQ(w.writes.size(), 4u);
    EXPECT_EQ(w.writes.back(), ";RX;");
    // A key whose write timed out may have gone out in part: the return to
    // receive follows it on the same port.
    FailingWriter key_refused(1);
    // With the key itself refused no silence goes out, so the list holds just the key and the
    // return to receive.
    EXPECT_FALSE(trusdx_key_with_silence(key_refused, 1.0).ok());
    EXPECT_EQ(key_refused.writes, (std::vector<std::string>{";UA0;;TX0;", ";RX;"}));
}

}  // namespace
}  // namespace corvane::audio
