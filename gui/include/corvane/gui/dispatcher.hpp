// The front-end's named commands: the table that maps a name to its entry and
// how it runs, and `invoke_handler`, which the shell hands every call to.
//
// Registering a command is one line:
//   table.add("set_alerts", RunMode::Task, [](const Args& a, const CommandEnv&) -> Answer {
//       TRY(a.flag("on"));
//       return answer_null();
//   });
// A command whose body does not exist yet is simply not registered: the page
// gets the not-found rejection.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/gui/app_handle.hpp"
#include "corvane/gui/args.hpp"
#include "corvane/gui/call.hpp"
#include "corvane/gui/shared_states.hpp"
#include "corvane/gui/worker_pool.hpp"

namespace corvane::gui {

// "Dispatch" runs inside the call on the main thread and must be quick; "Task"
// runs on the worker pool (dialogs, devices, child processes, the network).
enum class RunMode { Dispatch, Task };

// What an entry reaches besides its arguments: the six states and the shell.
struct CommandEnv {
    SharedStates states;
    std::shared_ptr<AppHandle> app;
};

using Entry = std::function<Answer(const Args& args, const CommandEnv& env)>;

struct Command {
    RunMode mode;
    Entry entry;
};

class CommandTable {
public:
    // Registering a name twice is a programming error and stops the program.
    void add(std::string name, RunMode mode, Entry entry);
    const Command* find(std::string_view name) const;
    std::vector<std::string> names() const;

private:
    std::map<std::string, Command, std::less<>> commands_;
};

// Every command this build has.
void register_all_commands(CommandTable& table);

// The shell's text for a name no command has.
std::string command_not_found(std::string_view name);

class Dispatcher {
public:
    Dispatcher(CommandTable table, CommandEnv env, std::shared_ptr<WorkerPool> pool);

    // True when the name is a command; the call is then answered (now, or by
    // its task). False for any other name: the caller answers with
    // `command_not_found`.
    bool invoke_handler(Call call);

    // invoke_handler, answering an unknown name itself.
    void handle(Call call);

    const CommandTable& table() const { return *table_; }
    const CommandEnv& env() const { return env_; }

private:
    // Shared with every queued task, which may run after the dispatcher is gone.
    std::shared_ptr<const CommandTable> table_;
    CommandEnv env_;
    std::shared_ptr<WorkerPool> pool_;
};

// Runs one entry and answers the call; whatever escapes the entry becomes the
// rejection, so no page promise is left hanging.
void run_entry(const Command& command, const Call& call, const CommandEnv& env);

}  // namespace corvane::gui
