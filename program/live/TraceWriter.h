// The live host's trace: every execution's trace line (as `play --trace`
// writes it), to standard output at once ("-"), or to a file rewritten whole
// through the program's output writer at most once a second (less often when
// writing it takes longer than a fiftieth of that) and at the end; a device or
// FIFO gets the whole trace once, at the end. A write that fails while serving
// (a full disk, no file descriptor left) is said on standard error, once, and
// tried again a second later; its lines stay for the next write. No path: no
// trace. The host loop's thread only.
#pragma once

#include <chrono>
#include <string>

namespace tarvelin::program::live {

class TraceWriter {
public:
    using Clock = std::chrono::steady_clock;

    explicit TraceWriter(std::string path);

    bool wanted() const { return !path_.empty(); }
    void line(const std::string& line);
    // Lines not yet written, and when the next write while serving is due.
    bool due() const { return dirty_; }
    Clock::time_point nextWrite() const;
    void writeWhileServing();
    // The last write, whole even when nothing executed (an empty trace, as
    // play writes it); false when it failed. A FIFO's waits for its reader.
    bool finish(std::string* error);

private:
    bool write(std::string* error);

    std::string path_;  // a file, "-" for standard output, or none
    std::string lines_;
    bool dirty_ = false;
    bool inPlace_ = false;  // a device, FIFO or socket
    bool failing_ = false;  // the last write while serving failed (said once)
    Clock::time_point lastWrite_;
    Clock::duration lastTook_{};  // how long the last write took
};

}  // namespace tarvelin::program::live
