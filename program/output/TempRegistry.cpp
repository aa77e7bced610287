// The registry of temporary files and the signal handlers, see TempRegistry.h.
#include "output/TempRegistry.h"

#include <limits.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <unistd.h>

namespace tarvelin::program::output {
namespace {

// A slot is claimed (1), its path copied in, then published (2); the handler
// unlinks published paths only. Writers on several threads each claim a slot
// of their own.
constexpr int kSlots = 64;
struct TempSlot {
    std::atomic<int> state{0};
    char path[PATH_MAX];
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the table");
TempSlot gTemps[kSlots];

constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void removeTemps() {
    for (TempSlot& slot : gTemps)
        if (slot.state.load() == 2) unlink(slot.path);
}

extern "C" void removeTempsAndDie(int sig) {
    removeTemps();
    // the handler was reset to the default on entry and the signal is not
    // blocked in it, so this ends the process by the same signal
    raise(sig);
}

}  // namespace

void installCleanup() {
    static std::once_flag once;
    std::call_once(once, [] {
        // a closed pipe and the file-size limit fail the write (EPIPE, EFBIG)
        // instead of ending the process unannounced
        signal(SIGPIPE, SIG_IGN);
        signal(SIGXFSZ, SIG_IGN);
        // an exit with an output half written (die) leaves no temporary file
        std::atexit(removeTemps);
        for (int sig : kCleanedSignals) {
            struct sigaction old {};
            // a signal that is ignored (nohup) or handled by someone else stays so
            if (sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) != 0 ||
                old.sa_handler != SIG_DFL)
                continue;
            struct sigaction sa {};
            sa.sa_handler = removeTempsAndDie;
            sigemptyset(&sa.sa_mask);
            for (int other : kCleanedSignals) sigaddset(&sa.sa_mask, other);
            sigdelset(&sa.sa_mask, sig);
            sa.sa_flags = SA_RESETHAND | SA_NODEFER;
            sigaction(sig, &sa, nullptr);
        }
    });
}

int claimTempSlot(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;  // open would have refused it
    for (int k = 0; k < kSlots; ++k) {
        int free = 0;
        if (gTemps[k].state.compare_exchange_strong(free, 1)) {
            std::memcpy(gTemps[k].path, path.c_str(), path.size() + 1);
            gTemps[k].state.store(2);
            return k;
        }
    }
    return -1;  // more writers than slots
}

void releaseTempSlot(int slot) {
    if (slot >= 0) gTemps[slot].state.store(0);
}

}  // namespace tarvelin::program::output
