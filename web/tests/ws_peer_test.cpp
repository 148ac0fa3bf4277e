// Independent WebSocket implementations (python3-websockets, npm ws) against
// our server pieces and our client.
#include <gtest/gtest.h>

#include "corvane/web/server.hpp"
#include "corvane/web/ws_client.hpp"
#include "test_support.hpp"

namespace corvane::web {
namespace {

using namespace std::chrono_literals;
using testing::PeerProcess;

const std::string kPython = "/usr/bin/python3";

// Each test gets its own server. The tests declare it before the peer process, so it is destroyed
// after the peer and outlives it.
WebServer echo_server() {
    auto s = server_start(testing::local_listener(), "corvane-test", 64, testing::serve_ws_echo);
    EXPECT_TRUE(s.ok());
    return std::move(s).value();
}

std::string node_script(const char* name) {
    // The script finds ws in web/tests/node_modules (installed by scripts/install-deps).
    return "node " + testing::tests_dir() + "/peers/" + name;
}

TEST(WsPeers, PythonClientAgainstOurServer) {
    WebServer s = echo_server();
    PeerProcess peer(kPython + " " + testing::tests_dir() + "/peers/py_ws_client.py ws://" +
                     s.local_addr().to_string() + "/ws");
    // The output is collected up to its end before the exit status is asked for, and it is
    // attached to the status check so that a failing peer explains itself.
    std::string out = peer.read_rest();
    EXPECT_EQ(peer.wait(), 0) << out;
    EXPECT_EQ(out, "close 1000\nok\n");
}

TEST(WsPeers, NodeClientAgainstOurServer) {
    WebServer s = echo_server();
    PeerProcess peer(node_script("node_ws_client.mjs") + " ws://" + s.local_addr().to_string() + "/ws");
    std::string out = peer.read_rest();
    EXPECT_EQ(peer.wait(), 0) << out;
    EXPECT_EQ(out, "close 1000\nok\n");
}

// Drives one of the peer servers with our client: text and binary echoes,
// a 2 MiB message, a ping, the token in the path, and a close.
void exercise_peer_server(PeerProcess& peer) {
    // The peer picks its port and announces it as "port N" on its first line; substr(5) drops the
    // prefix.
    std::string first = peer.read_line();
    ASSERT_EQ(first.rfind("port ", 0), 0u) << first << peer.read_rest();
    std::string port = first.substr(5);
    auto addr = parse_web_addr("http://127.0.0.1:" + port + "/?token=a%20b%2Fc");
    ASSERT_TRUE(addr.ok());
    auto c = ws_connect(*addr, "/ws", 20s);  // the peer may start slowly on a loaded machine
    ASSERT_TRUE(c.ok()) << c.error();
    // The escapes must arrive as written, not decoded. Reading this line also takes it out of the
    // output, so the callers later compare just what follows.
    EXPECT_EQ(peer.read_line(), "path /ws?token=a%20b%2Fc");

    ASSERT_TRUE(ws_send_masked(*c, ws_op::kText, "hello").ok());
    auto m = c->read();
    ASSERT_TRUE(m.ok()) << m.error();
    EXPECT_EQ(m->kind, WsKind::Text);
    EXPECT_EQ(m->data, "hello");

    // 70000 bytes need the 64-bit length form, and the pattern includes zero bytes, which must not
    // cut the message short.
    std::string blob(70000, '\0');
    for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<char>(i * 31);
    ASSERT_TRUE(ws_send_masked(*c, ws_op::kBinary, blob).ok());
    m = c->read();
    ASSERT_TRUE(m.ok()) << m.error();
    EXPECT_EQ(m->kind, WsKind::Binary);
    EXPECT_EQ(m->data, blob);

    // "big" is a request, not an echo: the peer answers with 2 MiB, more than the server side
    // would take but within the client side's limit.
    ASSERT_TRUE(ws_send_masked(*c, ws_op::kText, "big").ok());
    m = c->read();
    ASSERT_TRUE(m.ok()) << m.error();
    EXPECT_EQ(m->data.size(), 2u * 1048576);

    ASSERT_TRUE(ws_send_masked(*c, ws_op::kPing, "pp").ok());
    m = c->read();
    ASSERT_TRUE(m.ok()) << m.error();
    EXPECT_EQ(m->kind, WsKind::Pong);
    EXPECT_EQ(m->data, "pp");

    // The peer's own close is read back before the callers wait for the process to exit.
    ASSERT_TRUE(ws_send_close_masked(*c, 1000).ok());
    m = c->read();
    ASSERT_TRUE(m.ok()) << m.error();
    EXPECT_EQ(m->kind, WsKind::Close);
    EXPECT_EQ(m->code, 1000);
}

// The helper has already consumed the port and path lines, so the rest is what the peer prints
// about the close.
TEST(WsPeers, OurClientAgainstPythonServer) {
    PeerProcess peer(kPython + " " + testing::tests_dir() + "/peers/py_ws_server.py");
    exercise_peer_server(peer);
    std::string rest = peer.read_rest();
    EXPECT_EQ(peer.wait(), 0) << rest;
    EXPECT_EQ(rest, "closed 1000\n");
}

TEST(WsPeers, OurClientAgainstNodeServer) {
    PeerProcess peer(node_script("node_ws_server.mjs"));
    exercise_peer_server(peer);
    std::string rest = peer.read_rest();
    EXPECT_EQ(peer.wait(), 0) << rest;
    // Unlike the Python server, this one also prints the ping it received, so its remaining output
    // has one more line.
    EXPECT_EQ(rest, "ping pp\nclosed 1000\n");
}

}  // namespace
}  // namespace corvane::web
