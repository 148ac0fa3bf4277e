// What the engine and the observer supervisors (`EngineProc`, `ObserverProc`)
// share: the slot of the one child process each runs, with the write end of
// its standard input.
//
// The child and its stdin are held and released together: once the child is
// found ended (or the query fails) neither is kept, so a later start begins
// with an empty slot. The slot has no lock of its own; its owner's lock guards
// it (a GUARDED_BY member), and every call here is brief: none waits.
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "corvane/child_process.hpp"

namespace corvane::gui {

class ChildSlot {
public:
    // Takes the child and its stdin from a spawn; the output pipes stay there.
    void hold(SpawnedChild& spawned);
    bool held() const { return child_ != nullptr; }
    std::optional<pid_t> pid() const;

    // True while the held child runs; one found ended, or whose query failed,
    // is released.
    bool running();
    // The held child's exit code once it has ended, keeping it held; nothing
    // while it runs (or none is held); an error when the query fails.
    IoResult<std::optional<int>> try_wait();
    // The held child's exit code once it has ended, releasing it; nothing
    // while it runs (or none is held); an error when the query fails, the
    // child then still held.
    IoResult<std::optional<int>> reap();
    // "quit" to the child's stdin, which is closed after it; nothing when it
    // is closed already.
    void write_quit();
    void release();
    // Empties the slot, handing the child and its stdin to a stop that ends
    // the child on its own.
    std::pair<std::shared_ptr<ChildProcess>, UniqueFd> take();
    // For a stop that ends the held child by force and leaves it held.
    IoStatus kill_group();

private:
    std::shared_ptr<ChildProcess> child_;
    UniqueFd stdin_;
};

}  // namespace corvane::gui
