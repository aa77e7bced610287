// The server-wide bounds on what pages hold, see Budget.h.
#include "Budget.h"

namespace tarvelin::program::live {

bool Budget::takeList(const std::string* list) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = lists_.find(list);
    if (it != lists_.end()) {
        ++it->second;  // shared with another page's write: costs nothing more
        return true;
    }
    if (!lists_.empty() && listBytes_ + list->size() > kListBytes) {
        refused_ = std::chrono::steady_clock::now();
        return false;
    }
    lists_.emplace(list, 1);
    listBytes_ += list->size();
    return true;
}

void Budget::giveList(const std::string* list) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = lists_.find(list);
    if (it == lists_.end()) return;
    if (--it->second == 0) {
        listBytes_ -= list->size();
        lists_.erase(it);
    }
}

bool Budget::pressed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // a refused page tries again every few tens of milliseconds
    return std::chrono::steady_clock::now() - refused_ < std::chrono::milliseconds(200);
}

bool Budget::takeText(std::size_t holding, std::size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (textBytes_ > kTextBytes && holding > textShare_) return false;
    textBytes_ += bytes;
    return true;
}

void Budget::giveText(std::size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    textBytes_ -= bytes;
}

}  // namespace tarvelin::program::live
