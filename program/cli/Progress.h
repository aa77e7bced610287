// "execution k of n" on standard error while a run goes on, only when standard
// error is a terminal, redrawn at most five times a second and quiet for the
// first moment; done() clears the line. A total of 0 shows "execution k".
#pragma once

#include <chrono>
#include <cstdint>

namespace tarvelin::program {

class Progress {
public:
    explicit Progress(uint64_t total);
    void update(uint64_t k);
    void done();

private:
    using Clock = std::chrono::steady_clock;
    uint64_t total_;
    bool tty_;
    bool shown_ = false;
    Clock::time_point last_ = Clock::now();
};

}  // namespace tarvelin::program
