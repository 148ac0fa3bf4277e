// A stand-in for the engine and observer programs, for tests only. It does
// what this program relies on of them, driven by a script file beside the
// path it was started as (`<folder of argv[0]>/standin.script`), one step a
// line, run in order. Without a script it waits for "quit".
//
// Every run writes its arguments (`args.json`, one JSON array) and its pid
// (`pid`) beside the script, so tests can check the command line.
//
// Steps:
//   out TEXT / err TEXT     TEXT and a line feed on stdout / stderr
//   raw-out TEXT / raw-err  TEXT alone; in TEXT, \n \r \\ and \xHH are escapes
//   sleep MS
//   wait-file NAME          wait until NAME exists beside the script (the test's go-ahead), at most 60 s
//   exit CODE
//   wait-quit [CODE]        read stdin; at "quit" write `got-quit` and exit CODE (default 0)
//   ignore-quit             read stdin to its end, then sleep until killed
//   crash                   end by SIGSEGV
//   flood BYTES             BYTES bytes on stdout with no line feed
//   chatter MS              a line on stdout and on stderr every millisecond for MS ms
//   helper                  start a process in our group that sleeps (pid in `helper.pid`)
//   helper-keep             the same, but holding our stdout and stderr open as it sleeps
//   status CODE             the HTTP status of the event feed (default 200)
//   line TEXT               one line of the event feed's body (steps before `listen`)
//   close-after             end the feed's body after its lines (else it stays open)
//   serve PROGRAM           start PROGRAM --port=<our --status-port> (a status port the
//                           link can reach, e.g. corvane-demo-serve), its stdin a pipe
//                           of ours so that it ends with us; print "serving " and its
//                           first output line; its pid in `served.pid`
//   listen [TEXT]           serve the feed on --http (default 127.0.0.1:0) and print
//                           "observer: events (listening on ADDR)" on stderr, ADDR
//                           the bound address, or TEXT with PORT replaced by the port
// Each request head the feed gets is appended to `request.txt`.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// The stand-in ends with std::exit at the step its script names, as an engine
// ends, its serving thread with it.
// NOLINTBEGIN(concurrency-mt-unsafe)

namespace {

std::string g_dir;
std::vector<std::string> g_args;

struct Feed {
    int status = 200;
    std::vector<std::string> lines;
    bool close_after = false;
} g_feed;

std::string unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        char c = s[++i];
        if (c == 'n') out += '\n';
        else if (c == 'r') out += '\r';
        else if (c == 'x' && i + 2 < s.size() + 1) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else out += c;
    }
    return out;
}

void write_fd(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            // The reader is gone: a real engine would die of SIGPIPE here,
            // which the default disposition does; with it ignored, say so.
            std::exit(70);
        }
        done += static_cast<size_t>(n);
    }
}

void put_file(const std::string& name, const std::string& text, bool append = false) {
    std::ofstream(g_dir + "/" + name, append ? std::ios::app : std::ios::trunc) << text;
}

std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') out += '\\', out += static_cast<char>(c);
        else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else out += static_cast<char>(c);
    }
    return out + "\"";
}

std::string arg_after(const std::string& flag, const std::string& fallback) {
    for (size_t i = 0; i + 1 < g_args.size(); ++i)
        if (g_args[i] == flag) return g_args[i + 1];
    return fallback;
}

[[noreturn]] void sleep_forever() {
    for (;;) ::pause();
}

std::string read_line_stdin(bool& eof) {
    std::string line;
    char c;
    for (;;) {
        ssize_t n = ::read(0, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            eof = true;
            return line;
        }
        if (c == '\n') return line;
        line += c;
    }
}

void serve(int listener) {
    for (;;) {
        int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0) {
            if (errno == EINTR) continue;
            return;
        }
        std::string head;
        char c;
        while (head.find("\r\n\r\n") == std::string::npos && ::read(fd, &c, 1) == 1) head += c;
        put_file("request.txt", head, true);
        std::ostringstream out;
        out << "HTTP/1.1 " << g_feed.status << " Stand-in\r\nContent-Type: application/x-ndjson\r\n"
            << "Connection: close\r\n\r\n";
        for (const auto& l : g_feed.lines) out << l << "\n";
        std::string bytes = out.str();
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (g_feed.close_after || g_feed.status != 200) ::close(fd);
        // Otherwise the stream stays open until this process ends.
    }
}

void listen_feed(const std::string& as_text) {
    std::string addr = arg_after("--http", "127.0.0.1:0");
    auto colon = addr.rfind(':');
    std::string host = addr.substr(0, colon);
    int port = std::atoi(addr.substr(colon + 1).c_str());
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, host.c_str(), &sa.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 8) != 0) {
        write_fd(2, "observer: cannot listen on " + addr + "\n");
        std::exit(4);
    }
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    std::string bound_port = std::to_string(ntohs(sa.sin_port));
    std::string shown = host + ":" + bound_port;
    if (!as_text.empty()) {
        shown = unescape(as_text);
        auto at = shown.find("PORT");
        while (at != std::string::npos) {
            shown.replace(at, 4, bound_port);
            at = shown.find("PORT");
        }
    }
    std::thread(serve, fd).detach();
    write_fd(2, "observer: events (listening on " + shown + ")\n");
}

void serve_status(const std::string& program) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::exit(5);
    std::string port = "--port=" + arg_after("--status-port", "0");
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::execl(program.c_str(), program.c_str(), port.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    std::string first;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') first += c;
    ::close(out[0]);
    put_file("served.pid", std::to_string(pid));
    write_fd(1, "serving " + first + "\n");
}

void run_step(const std::string& line) {
    std::string word = line.substr(0, line.find(' '));
    std::string rest = line.size() > word.size() ? line.substr(word.size() + 1) : "";
    if (word == "out") write_fd(1, unescape(rest) + "\n");
    else if (word == "err") write_fd(2, unescape(rest) + "\n");
    else if (word == "raw-out") write_fd(1, unescape(rest));
    else if (word == "raw-err") write_fd(2, unescape(rest));
    else if (word == "sleep") std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(rest.c_str())));
    else if (word == "wait-file") {
        const std::string path = g_dir + "/" + rest;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (::access(path.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } else if (word == "exit") std::exit(std::atoi(rest.c_str()));
    else if (word == "wait-quit") {
        int code = rest.empty() ? 0 : std::atoi(rest.c_str());
        bool eof = false;
        while (!eof) {
            if (read_line_stdin(eof) == "quit") {
                put_file("got-quit", "quit\n");
                std::exit(code);
            }
        }
        std::exit(9);  // standard input ended without the quit line
    } else if (word == "ignore-quit") {
        bool eof = false;
        while (!eof) read_line_stdin(eof);
        sleep_forever();
    } else if (word == "crash") {
        ::signal(SIGSEGV, SIG_DFL);
        ::raise(SIGSEGV);
    } else if (word == "flood") {
        long left = std::atol(rest.c_str());
        std::string block(65536, 'x');
        while (left > 0) {
            long n = std::min<long>(left, static_cast<long>(block.size()));
            write_fd(1, block.substr(0, static_cast<size_t>(n)));
            left -= n;
        }
    } else if (word == "chatter") {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(rest.c_str()));
        while (std::chrono::steady_clock::now() < until) {
            write_fd(1, "chatter on stdout\n");
            write_fd(2, "chatter on stderr\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    } else if (word == "helper") {
        pid_t pid = ::fork();
        if (pid == 0) {
            for (int fd = 0; fd < 3; ++fd) ::close(fd);
            sleep_forever();
        }
        put_file("helper.pid", std::to_string(pid));
    } else if (word == "helper-keep") {
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(0);
            sleep_forever();
        }
        put_file("helper.pid", std::to_string(pid));
    } else if (word == "status") g_feed.status = std::atoi(rest.c_str());
    else if (word == "line") g_feed.lines.push_back(unescape(rest));
    else if (word == "close-after") g_feed.close_after = true;
    else if (word == "listen") listen_feed(rest);
    else if (word == "serve") serve_status(rest);
    else {
        write_fd(2, "standin: unknown step " + word + "\n");
        std::exit(64);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Never outlive a test that forgot us.
    ::alarm(120);
    std::string self = argv[0];
    auto slash = self.rfind('/');
    g_dir = slash == std::string::npos ? "." : self.substr(0, slash);
    for (int i = 1; i < argc; ++i) g_args.emplace_back(argv[i]);
    std::string args_json = "[";
    for (size_t i = 0; i < g_args.size(); ++i) args_json += (i ? "," : "") + json_string(g_args[i]);
    put_file("args.json", args_json + "]\n");
    put_file("pid", std::to_string(::getpid()) + "\n");

    std::ifstream script(g_dir + "/standin.script");
    std::vector<std::string> steps;
    for (std::string line; std::getline(script, line);)
        if (!line.empty() && line[0] != '#') steps.push_back(line);
    if (steps.empty()) steps.push_back("wait-quit 0");
    for (const auto& step : steps) run_step(step);
    return 0;
}

// NOLINTEND(concurrency-mt-unsafe)
