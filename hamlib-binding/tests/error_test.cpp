/*
 * Checks how Hamlib status codes become a result that is either ok or one line of text for the
 * operator. Fixed codes are put through check_status and HamlibError first; then a refused network
 * connection gives a real failure from rig_open. The text has the form "operation: Hamlib's text
 * (code)", and hamlib_error_text supplies a single line even for a code Hamlib does not know.
 */
#include "corvane/hamlib_binding/error.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <hamlib/rig.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "corvane/hamlib_binding/global.hpp"

namespace corvane::hamlib_binding {
namespace {

TEST(CheckStatus, SuccessForZeroAndAbove) {
    for (int status : {0, 1, 42}) EXPECT_TRUE(check_status(status, "set frequency").ok()) << status;
}

// The code is printed with its sign as received: -RIG_ETIMEOUT is -5, so "get frequency" gives
// "get frequency: Communication timed out (-5)".
TEST(CheckStatus, NegativeStatusNamesOperationTextAndCode) {
    struct Case {
        int status;
        const char* op;
        const char* text;
    } cases[] = {
        {-RIG_ETIMEOUT, "get frequency", "get frequency: Communication timed out (-5)"},
        {-RIG_EIO, "open", "open: IO error (-6)"},
        {-RIG_EINVAL, "set mode", "set mode: Invalid parameter (-1)"},
        {-RIG_ENAVAIL, "get split", "get split: Feature not available (-11)"},
    };
    for (const auto& c : cases) {
        auto r = check_status(c.status, c.op);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), c.text);
    }
}

TEST(HamlibError, MessageShowsItsTextAlone) {
    EXPECT_EQ(HamlibError::message("this rig is only read here").display(), "this rig is only read here");
    EXPECT_EQ(HamlibError::status("open", "IO error", -6).display(), "open: IO error (-6)");
}

// A real failure: Hamlib's network client against a port where nothing
// listens. The operator gets one line, not Hamlib's saved debug trail.
TEST(CheckStatus, RealOpenFailureIsOneLine) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so bind picks a free one and getsockname reads back which.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    close(s);  // the port is now free and nobody listens on it
    std::string path = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));

    RIG* rig = nullptr;
    {
        // The guard ends with this block, so rig_open below runs without this test holding the
        // lock.
        auto held = hamlib_lock();
        rig = rig_init(2);
        ASSERT_NE(rig, nullptr);
        ASSERT_EQ(rig_set_conf(rig, rig_token_lookup(rig, "rig_pathname"), path.c_str()), RIG_OK);
    }
    auto r = check_status(rig_open(rig), "open");
    {
        // Cleanup comes before the assertions, so a failed ASSERT cannot return early and leak the
        // rig.
        auto held = hamlib_lock();
        rig_cleanup(rig);
    }
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().find('\n'), std::string::npos) << r.error();
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(r.error().rfind("open: ", 0), 0u) << r.error();
    EXPECT_LT(r.error().size(), 80u) << r.error();
}

TEST(HamlibErrorText, OneLineForAnyCode) {
    EXPECT_EQ(hamlib_error_text(-5), "Communication timed out");
    auto odd = hamlib_error_text(-1000);  // a code Hamlib has no entry for
    EXPECT_FALSE(odd.empty());
    EXPECT_EQ(odd.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace corvane::hamlib_binding
