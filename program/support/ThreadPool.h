// A fixed set of plain C++ worker threads for the program's drawing.
//
// forEach(count, job) runs job(0) .. job(count - 1), each exactly once, on
// the workers and the calling thread, and returns when all have returned.
// Jobs must not throw nor call forEach on the same pool. One forEach runs at a time;
// a second caller waits. A pool of one thread runs every job on the caller.
// The workers touch nothing but what the jobs give them (no Foundation).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tarvelin::program {

class ThreadPool {
public:
    // `threads` in all, the caller included; 0 means one per core.
    explicit ThreadPool(unsigned threads = 0);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Threads that run jobs, the caller included.
    unsigned size() const { return static_cast<unsigned>(workers_.size()) + 1; }

    void forEach(std::size_t count, const std::function<void(std::size_t)>& job);

    // The cores this process may run on (at least 1).
    static unsigned cores();

private:
    void work();
    // takes and runs jobs of the current batch until none is left
    void drain(std::unique_lock<std::mutex>& lock);

    std::vector<std::thread> workers_;
    std::mutex callers_;  // one batch at a time
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(std::size_t)>* job_ = nullptr;
    std::size_t next_ = 0, count_ = 0, running_ = 0;
    bool stopping_ = false;
};

}  // namespace tarvelin::program
