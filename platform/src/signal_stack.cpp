#include "corvane/signal_stack.hpp"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>

namespace corvane {
namespace {

// Room for the push-to-talk release that runs there (a socket write, a
// formatted line, a Hamlib call), well above SIGSTKSZ.
constexpr size_t kStackBytes = 256 * 1024;

// Owns the stack this thread installed: taken down before it is unmapped,
// so a late signal never lands on freed memory.
struct OwnedSignalStack {
    void* base = nullptr;
    size_t bytes = 0;
    ~OwnedSignalStack() {
        if (!base) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(base, bytes);
    }
};

thread_local OwnedSignalStack t_stack;

}  // namespace

void ensure_signal_stack() {
    if (t_stack.base) return;
    stack_t current{};
    if (sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE)) return;
    // One guard page below the stack: an overflow of the handler itself
    // faults instead of writing over whatever lies beneath.
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t bytes = kStackBytes + page;
    void* base = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (base == MAP_FAILED) return;
    mprotect(base, page, PROT_NONE);
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(base) + page;
    stack.ss_size = kStackBytes;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(base, bytes);
        return;
    }
    t_stack.base = base;
    t_stack.bytes = bytes;
}

}  // namespace corvane
