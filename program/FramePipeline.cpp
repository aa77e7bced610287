// A bounded queue of frames and the thread that draws them, see FramePipeline.h.
#include "FramePipeline.h"

#include <utility>

namespace tarvelin::program {

FramePipeline::FramePipeline(Draw draw, std::size_t capacity)
    : draw_(std::move(draw)), capacity_(capacity > 0 ? capacity : 1), thread_([this] { run(); }) {}

FramePipeline::~FramePipeline() {
    std::string ignored;
    finish(&ignored);
}

bool FramePipeline::push(uint64_t n, const Snapshot& s, std::string* error) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return failed_ || queue_.size() < capacity_; });
    if (failed_) {
        *error = error_;
        return false;
    }
    Frame f;
    f.n = n;
    if (!spare_.empty()) {
        f.s = std::move(spare_.back());
        spare_.pop_back();
    }
    // the copy is made while the lock is held: it is a fraction of a drawing
    f.s.assign(s.begin(), s.end());
    queue_.push_back(std::move(f));
    changed_.notify_all();
    return true;
}

bool FramePipeline::finish(std::string* error) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        closing_ = true;
        changed_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    if (failed_) *error = error_;
    return !failed_;
}

void FramePipeline::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return closing_ || failed_ || !queue_.empty(); });
        if (failed_ || queue_.empty()) return;
        Frame f = std::move(queue_.front());
        queue_.pop_front();
        changed_.notify_all();  // room for the next push
        lock.unlock();
        std::string why;
        const bool ok = draw_(f.n, f.s, &why);
        lock.lock();
        if (!ok) {
            failed_ = true;
            error_ = why;
            queue_.clear();
            changed_.notify_all();
            return;
        }
        spare_.push_back(std::move(f.s));
    }
}

}  // namespace tarvelin::program
