#include "corvane/gui/dispatcher.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

#include "corvane/log/log.hpp"

namespace corvane::gui {

void CommandTable::add(std::string name, RunMode mode, Entry entry) {
    auto [it, fresh] = commands_.emplace(std::move(name), Command{mode, std::move(entry)});
    if (!fresh) {
        std::fprintf(stderr, "corvane-gui: command %s registered twice\n", it->first.c_str());
        std::abort();
    }
}

const Command* CommandTable::find(std::string_view name) const {
    auto it = commands_.find(name);
    return it == commands_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandTable::names() const {
    std::vector<std::string> out;
    for (const auto& [name, _] : commands_) out.push_back(name);
    return out;
}

std::string command_not_found(std::string_view name) { return fmt::format("command {} not found", name); }

void run_entry(const Command& command, const Call& call, const CommandEnv& env) {
    Answer answer = fail("");
    try {
        Args args(call, env.app.get());
        answer = command.entry(args, env);
    } catch (const std::exception& e) {
        CV_ERROR("corvane::gui", "command {} failed: {}", call.name, e.what());
        answer = fail(fmt::format("command {} failed: {}", call.name, e.what()));
    } catch (...) {
        CV_ERROR("corvane::gui", "command {} failed", call.name);
        answer = fail(fmt::format("command {} failed", call.name));
    }
    if (call.reply) call.reply->send(std::move(answer));
}

Dispatcher::Dispatcher(CommandTable table, CommandEnv env, std::shared_ptr<WorkerPool> pool)
    : table_(std::make_shared<const CommandTable>(std::move(table))), env_(std::move(env)), pool_(std::move(pool)) {}

bool Dispatcher::invoke_handler(Call call) {
    const Command* command = table_->find(call.name);
    if (!command) return false;
    if (command->mode == RunMode::Dispatch) {
        run_entry(*command, call, env_);
        return true;
    }
    // The task takes its arguments itself, after the dispatcher has returned;
    // nobody keeps its handle. It holds the table its entry lives in, as it may
    // run after the dispatcher (and its table) is gone.
    std::shared_ptr<const Command> held(table_, command);
    pool_->submit([held = std::move(held), call = std::move(call), env = env_] { run_entry(*held, call, env); });
    return true;
}

void Dispatcher::handle(Call call) {
    auto reply = call.reply;
    std::string name = call.name;
    // Nothing a call brings may end the program: what escapes the dispatch
    // itself (a task that cannot be queued, memory that runs out) is answered.
    try {
        if (!invoke_handler(std::move(call)) && reply) reply->reject(command_not_found(name));
    } catch (const std::exception& e) {
        CV_ERROR("corvane::gui", "command {} failed: {}", name, e.what());
        if (reply) reply->reject(fmt::format("command {} failed: {}", name, e.what()));
    }
}

}  // namespace corvane::gui
