// Where a run's time went, for the line `grow` ends with:
//
//   time: executions A s (ports B s, node C s, host form D s), reading E s, drawing F s,
//         writing G s
//
// each in %.2f seconds. The executions are the host setting the five input
// ports (with the plug-in's autorelease pool), the node's frame steps and its
// host form (rebuild, snapshot, release of old entries); reading is the program
// reading the published values back; drawing makes pictures' pixels; writing
// encodes them and writes every output file. When pictures were drawn on a
// thread of their own alongside the executions, the line says so and adds the
// time the loop waited for them.
//
// One record serves every part of a run: an engine fills the executions'
// four parts for its last execution (Engine::lastTimes), a run sums them
// (RunResult::spent), and a command adds the pictures' and the files' times
// to them; += adds one record to another. Stopwatch is the one clock they
// are measured with. Both are header-only; the line is TimeSpent.cpp's.
#pragma once

#include <chrono>
#include <string>

namespace tarvelin::program {

struct TimeSpent {
    // the executions: the host setting the ports, the node, its host form,
    // and reading what was published
    double ports = 0, node = 0, hostForm = 0, reading = 0;
    double drawing = 0, writing = 0;
    bool picturesAlongside = false;
    double picturesWait = 0;  // the loop waiting for room in the picture queue or its end

    TimeSpent& operator+=(const TimeSpent& t) {
        ports += t.ports;
        node += t.node;
        hostForm += t.hostForm;
        reading += t.reading;
        drawing += t.drawing;
        writing += t.writing;
        picturesAlongside = picturesAlongside || t.picturesAlongside;
        picturesWait += t.picturesWait;
        return *this;
    }
};

std::string timeSpentText(const TimeSpent& t);

// Seconds on the steady clock since it was made or last lapped. Made with a
// target, it adds its seconds to the target when it goes.
class Stopwatch {
public:
    using Clock = std::chrono::steady_clock;

    Stopwatch() : t0_(Clock::now()) {}
    explicit Stopwatch(double* into) : into_(into), t0_(Clock::now()) {}
    ~Stopwatch() {
        if (into_ != nullptr) *into_ += seconds();
    }
    Stopwatch(const Stopwatch&) = delete;
    Stopwatch& operator=(const Stopwatch&) = delete;

    double seconds() const { return std::chrono::duration<double>(Clock::now() - t0_).count(); }
    // Adds the seconds since the last lap (or the start) to *into and starts
    // again from now: consecutive parts of one stretch, each timed once.
    void lap(double* into) {
        const Clock::time_point now = Clock::now();
        *into += std::chrono::duration<double>(now - t0_).count();
        t0_ = now;
    }

private:
    double* into_ = nullptr;
    Clock::time_point t0_;
};

}  // namespace tarvelin::program
