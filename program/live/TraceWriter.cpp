// The live host's trace, see TraceWriter.h.
#include "TraceWriter.h"

#include "output/Output.h"

#include <algorithm>
#include <cstdio>

namespace tarvelin::program::live {

TraceWriter::TraceWriter(std::string path) : path_(std::move(path)), lastWrite_(Clock::now()) {
    inPlace_ = !path_.empty() && path_ != "-" && writtenInPlace(path_);
}

void TraceWriter::line(const std::string& line) {
    if (path_.empty()) return;
    if (path_ == "-") {
        std::fprintf(stdout, "%s\n", line.c_str());
        std::fflush(stdout);
        return;
    }
    lines_ += line;
    lines_ += '\n';
    dirty_ = true;
}

bool TraceWriter::finish(std::string* error) {
    dirty_ = true;
    return write(error);
}

void TraceWriter::writeWhileServing() {
    std::string why;
    if (write(&why)) {
        if (failing_) std::fprintf(stderr, "tarvelin: %s written again\n", path_.c_str());
        failing_ = false;
        return;
    }
    // the lines stay, for the next try and the last write
    dirty_ = true;
    if (!failing_)
        std::fprintf(stderr, "tarvelin: warning: %s; trying again every second\n", why.c_str());
    failing_ = true;
}

bool TraceWriter::write(std::string* error) {
    lastWrite_ = Clock::now();
    if (path_.empty() || path_ == "-" || !dirty_) return true;
    dirty_ = false;
    const bool ok = writeWhole(
        path_,
        [&](std::FILE* out) {
            return std::fwrite(lines_.data(), 1, lines_.size(), out) == lines_.size();
        },
        error);
    lastTook_ = Clock::now() - lastWrite_;
    return ok;
}

TraceWriter::Clock::time_point TraceWriter::nextWrite() const {
    // a device or FIFO is written once, at the end: written again it would
    // get the lines again
    if (inPlace_) return Clock::time_point::max();
    // at most once a second, and never more than a fiftieth of the loop's time
    return lastWrite_ + std::max<Clock::duration>(std::chrono::seconds(1), 50 * lastTook_);
}

}  // namespace tarvelin::program::live
