/*
 * Redraws one status line in place: update is called as the work goes on, and done before anything
 * else is printed to the terminal.
 */
#include "cli/Progress.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdio>

namespace tarvelin::program {

Progress::Progress(uint64_t total) : total_(total), tty_(isatty(STDERR_FILENO) == 1) {}

void Progress::update(uint64_t k) {
    if (!tty_) return;
    const auto now = Clock::now();
    if (now - last_ < std::chrono::milliseconds(200)) return;
    last_ = now;
    shown_ = true;
    if (total_ > 0)
        std::fprintf(stderr, "\rexecution %" PRIu64 " of %" PRIu64, k, total_);
    else
        std::fprintf(stderr, "\rexecution %" PRIu64, k);
    std::fflush(stderr);
}

void Progress::done() {
    // Returns to the first column and erases to the line's end, only if something was drawn.
    if (shown_) std::fprintf(stderr, "\r\033[K");
    shown_ = false;
}

}  // namespace tarvelin::program
