// Worker threads for drawing, see ThreadPool.h.
#include "support/ThreadPool.h"

#include <sched.h>

namespace tarvelin::program {

unsigned ThreadPool::cores() {
    // the affinity mask, so `taskset` limits the pool as it limits the process
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1;
}

ThreadPool::ThreadPool(unsigned threads) {
    if (threads == 0) threads = cores();
    for (unsigned k = 1; k < threads; ++k) workers_.emplace_back([this] { work(); });
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
}

void ThreadPool::drain(std::unique_lock<std::mutex>& lock) {
    while (next_ < count_) {
        const std::size_t k = next_++;
        ++running_;
        lock.unlock();
        (*job_)(k);
        lock.lock();
        if (--running_ == 0 && next_ >= count_) done_.notify_all();
    }
}

void ThreadPool::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || next_ < count_; });
        if (stopping_) return;
        drain(lock);
    }
}

void ThreadPool::forEach(std::size_t count, const std::function<void(std::size_t)>& job) {
    if (count == 0) return;
    std::lock_guard<std::mutex> one(callers_);
    std::unique_lock<std::mutex> lock(mutex_);
    job_ = &job;
    next_ = 0;
    count_ = count;
    if (count > 1) wake_.notify_all();
    drain(lock);
    // the caller ran out of jobs: wait for the ones still on workers
    done_.wait(lock, [&] { return running_ == 0; });
    job_ = nullptr;
    count_ = 0;
}

}  // namespace tarvelin::program
