// The HTTP connections waiting for a whole request, in the order they began
// to wait: at the cap of connections (Server.h) the one that has waited
// longest gives way to a new one, so that connections that send nothing, or
// never the end of a request, cannot lock every new page out. A connection
// is added when it waits for a request and removed when the request has come
// or the connection ends. Any thread; a connection's own `giveWay` is called
// with its id, outside the lock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace tarvelin::program::live {

class Waiting {
public:
    using Id = uint64_t;  // 0 names none

    Id add(std::function<void(Id)> giveWay);
    void remove(Id id);
    // Forgets the one that has waited longest and tells it to give way; false
    // when none waits.
    bool evictOldest();

private:
    std::mutex mutex_;
    std::map<Id, std::function<void(Id)>> waiting_;  // ids grow: the first is the oldest
    Id next_ = 1;
};

}  // namespace tarvelin::program::live
