// Frames drawn and written on a thread of their own while the host loop goes
// on with the next executions.
//
// push() copies a snapshot into a bounded queue and returns; when `capacity`
// frames already wait, it waits for room, so memory stays bounded by the
// queue. One thread takes the frames in push order and calls `draw` on each
// (plain C++: that thread never touches the node or Foundation). The first
// frame whose `draw` fails stops the drawing: later frames are dropped, and
// push() and finish() return false with that frame's error from then on.
// finish() (or the destructor) waits for every queued frame.
#pragma once

#include "Snapshot.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarvelin::program {

class FramePipeline {
public:
    using Draw = std::function<bool(uint64_t n, const Snapshot& s, std::string* error)>;

    FramePipeline(Draw draw, std::size_t capacity);
    ~FramePipeline();
    FramePipeline(const FramePipeline&) = delete;
    FramePipeline& operator=(const FramePipeline&) = delete;

    // Queues frame n; false (and *error) once a frame has failed.
    bool push(uint64_t n, const Snapshot& s, std::string* error);
    // Waits until every queued frame is drawn; false (and *error) if one failed.
    bool finish(std::string* error);

private:
    struct Frame {
        uint64_t n = 0;
        Snapshot s;
    };
    void run();

    Draw draw_;
    std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Frame> queue_;
    std::vector<Snapshot> spare_;  // drawn frames' buffers, reused by push
    bool closing_ = false, failed_ = false;
    std::string error_;
    std::thread thread_;  // last: starts once the rest is made
};

}  // namespace tarvelin::program
