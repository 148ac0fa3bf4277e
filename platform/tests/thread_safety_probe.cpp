// Compiled by the lint label with clang's -Wthread-safety as an error: as it
// stands it must compile, and with CORVANE_PROBE_UNLOCKED it must not, which
// shows that the annotations of corvane/mutex.hpp reach the compiler.
#include "corvane/guarded.hpp"
#include "corvane/mutex.hpp"

namespace {

struct Counter {
    corvane::Mutex mu;
    corvane::CondVar changed;
    int n GUARDED_BY(mu) = 0;

    void bump() {
        corvane::MutexLock lock(mu);
        ++n;
        changed.notify_all();
    }
    void add_locked(int k) REQUIRES(mu) { n += k; }
    bool wait_positive() {
        corvane::MutexLock lock(mu);
        add_locked(0);
        return changed.wait_for(lock, std::chrono::milliseconds(1), [&] {
            mu.assert_held();
            return n > 0;
        });
    }
#ifdef CORVANE_PROBE_UNLOCKED
    int peek() { return n; }
    void add_unlocked() { add_locked(1); }
#endif
};

}  // namespace

int main() {
    Counter c;
    c.bump();
    corvane::Guarded<int> g(1);
    return c.wait_positive() && g.get() == 1 ? 0 : 1;
}
