#include "corvane/join_deadline.hpp"

#include <chrono>

#include "corvane/thread.hpp"

namespace corvane {

Result<JoinHandle> spawn_joinable(std::string name, std::function<void()> body) {
    auto finished = std::make_shared<std::atomic<bool>>(false);
    // The flag is set even when the body throws: spawn_thread's wrapper catches
    // after this guard has run.
    struct Done {
        std::shared_ptr<std::atomic<bool>> flag;
        ~Done() { flag->store(true); }
    };
    // thread-name: its callers' names are checked
    auto t = spawn_thread(std::move(name), [finished, body = std::move(body)] {
        Done done{finished};
        body();
    });
    std::thread thread = TRY(std::move(t));
    return JoinHandle{std::move(thread), finished};
}

bool join_with_deadline(JoinHandle handle, double secs) {
    if (!handle.thread.joinable()) return true;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(secs);
    while (!handle.finished->load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!handle.finished->load()) {
        handle.thread.detach();
        return false;
    }
    handle.thread.join();
    return true;
}

}  // namespace corvane
