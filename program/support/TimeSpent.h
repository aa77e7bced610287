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
#pragma once

#include <chrono>
#include <string>

namespace tarvelin::program {

struct TimeSpent {
    double ports = 0, node = 0, hostForm = 0, reading = 0;
    double drawing = 0, writing = 0;
    bool picturesAlongside = false;
    double picturesWait = 0;  // the loop waiting for room in the picture queue or its end
};

std::string timeSpentText(const TimeSpent& t);

// Adds the seconds from its making to its end to *into.
class Stopwatch {
public:
    explicit Stopwatch(double* into) : into_(into), t0_(std::chrono::steady_clock::now()) {}
    ~Stopwatch() {
        *into_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0_).count();
    }
    Stopwatch(const Stopwatch&) = delete;
    Stopwatch& operator=(const Stopwatch&) = delete;

private:
    double* into_;
    std::chrono::steady_clock::time_point t0_;
};

}  // namespace tarvelin::program
