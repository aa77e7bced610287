// The connections waiting for a request, see Waiting.h.
#include "Waiting.h"

#include <utility>

namespace tarvelin::program::live {

Waiting::Id Waiting::add(std::function<void(Id)> giveWay) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Id id = next_++;
    waiting_.emplace(id, std::move(giveWay));
    return id;
}

// An id already evicted is no longer in the map, and removing it does nothing.
void Waiting::remove(Id id) {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_.erase(id);
}

bool Waiting::evictOldest() {
    std::function<void(Id)> giveWay;
    Id id = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (waiting_.empty()) return false;
        id = waiting_.begin()->first;
        // Taken out under the lock but called after it is released, so a callback that comes back
        // to remove cannot deadlock on mutex_.
        giveWay = std::move(waiting_.begin()->second);
        waiting_.erase(waiting_.begin());
    }
    giveWay(id);
    return true;
}

}  // namespace tarvelin::program::live
