// The registry of temporary files and the signal handlers, see TempRegistry.h.
#include "output/TempRegistry.h"

#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <unistd.h>

namespace tarvelin::program::output {
namespace {

// A slot is free (0), claimed with its file being made (1), or holding a
// file (2). The handler first sets gDying, then waits for every slot being
// made and unlinks the held ones; a writer claims its slot, then reads
// gDying before it makes the file. Both order their store before their load
// (sequentially consistent), so either the writer sees gDying and makes
// nothing, or the handler sees the claim and waits for the file. Writers on
// several threads each claim a slot of their own.
constexpr int kSlots = 64;
enum : int { kFree = 0, kMaking = 1, kHeld = 2 };
std::atomic<bool> gDying{false};
struct TempSlot {
    std::atomic<int> state{0};
    char path[PATH_MAX];
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the table");
TempSlot gTemps[kSlots];

constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void removeTemps() {
    for (TempSlot& slot : gTemps)
        if (slot.state.load() == kHeld) unlink(slot.path);
}

// A file being made is an open(2) away from being held; a thread stuck there
// for seconds (a hung network folder) is not waited for longer.
void waitForFilesBeingMade() {
    const timespec ms{0, 1000000};
    for (TempSlot& slot : gTemps)
        for (int waited = 0; slot.state.load() == kMaking && waited < 5000; ++waited)
            nanosleep(&ms, nullptr);
}

extern "C" void removeTempsAndDie(int sig) {
    gDying.store(true);
    waitForFilesBeingMade();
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

int makeListed(const std::string& path, int (*make)(const char* path), int* slot) {
    // the handler never runs on this thread while its slot is being made:
    // it would wait for itself
    sigset_t fatal, old;
    sigemptyset(&fatal);
    for (int sig : kCleanedSignals) sigaddset(&fatal, sig);
    pthread_sigmask(SIG_BLOCK, &fatal, &old);
    *slot = -1;
    if (path.size() < PATH_MAX)  // longer, open would refuse it
        for (int k = 0; k < kSlots && *slot < 0; ++k) {
            int free = kFree;
            if (gTemps[k].state.compare_exchange_strong(free, kMaking)) {
                std::memcpy(gTemps[k].path, path.c_str(), path.size() + 1);
                *slot = k;
            }
        }
    if (gDying.load()) {
        // the process is ending by a signal another thread is handling
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        for (;;) pause();
    }
    const int fd = make(path.c_str());
    const int err = errno;
    if (*slot >= 0) gTemps[*slot].state.store(fd >= 0 ? kHeld : kFree);
    if (fd < 0) *slot = -1;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = err;
    return fd;
}

void releaseTempSlot(int slot) {
    if (slot >= 0) gTemps[slot].state.store(kFree);
}

}  // namespace tarvelin::program::output
