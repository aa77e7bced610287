// Work handed to a thread of its own in order, through a bounded queue: the
// frames the host loop publishes, drawn while it goes on with the next
// executions, and the pictures drawn, encoded and written while the next
// frame is drawn.
//
// push() copies an item into the queue and returns; when `capacity` items
// already wait, it waits for room, so memory stays bounded by the queue (the
// copies reuse the buffers of items already done). One thread takes the items
// in push order and calls `work` on each (plain C++: that thread never
// touches the node or Foundation). The first item whose `work` fails stops
// the thread: later items are dropped, and push() and finish() return false
// with that item's error from then on. finish() (or the destructor) waits for
// every queued item.
#pragma once

#include <tarvelin/core/Snapshot.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace tarvelin::program {

template <class Item>
class Pipeline {
public:
    using Work = std::function<bool(uint64_t n, const Item& item, std::string* error)>;

    Pipeline(Work work, std::size_t capacity)
        : work_(std::move(work)),
          capacity_(capacity > 0 ? capacity : 1),
          thread_([this] { run(); }) {}
    ~Pipeline() {
        std::string ignored;
        finish(&ignored);
    }
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // Queues item n, an Item or a range of its elements (a view of a list);
    // false (and *error) once an item has failed.
    template <class From>
    bool push(uint64_t n, const From& item, std::string* error) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return failed_ || queue_.size() < capacity_; });
        if (failed_) {
            *error = error_;
            return false;
        }
        Queued q;
        q.n = n;
        if (!spare_.empty()) {
            q.item = std::move(spare_.back());
            spare_.pop_back();
        }
        // the copy is made while the lock is held: it is a fraction of the work
        if constexpr (std::is_same_v<From, Item>)
            q.item = item;
        else
            q.item.assign(item.begin(), item.end());
        queue_.push_back(std::move(q));
        changed_.notify_all();
        return true;
    }

    // Waits until every queued item is done; false (and *error) if one failed.
    bool finish(std::string* error) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            closing_ = true;
            changed_.notify_all();
        }
        if (thread_.joinable()) thread_.join();
        if (failed_) *error = error_;
        return !failed_;
    }

private:
    struct Queued {
        uint64_t n = 0;
        Item item;
    };

    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return closing_ || failed_ || !queue_.empty(); });
            if (failed_ || queue_.empty()) return;
            Queued q = std::move(queue_.front());
            queue_.pop_front();
            changed_.notify_all();  // room for the next push
            lock.unlock();
            std::string why;
            const bool ok = work_(q.n, q.item, &why);
            lock.lock();
            if (!ok) {
                failed_ = true;
                error_ = why;
                queue_.clear();
                changed_.notify_all();
                return;
            }
            spare_.push_back(std::move(q.item));
        }
    }

    Work work_;
    std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Queued> queue_;
    std::vector<Item> spare_;  // done items' buffers, reused by push
    bool closing_ = false, failed_ = false;
    std::string error_;
    std::thread thread_;  // last: starts once the rest is made
};

// The host loop's frames on their way to the drawing thread.
using FramePipeline = Pipeline<Snapshot>;

}  // namespace tarvelin::program
