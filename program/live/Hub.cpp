// The pages and the requests between the network and the host loop, see Hub.h.
#include "Hub.h"

namespace tarvelin::program::live {

// Joins and requests are queued under one mutex; the host loop takes them in batches through wait
// and gives each request back through handled, which lowers its page's counts. A page passes from
// reserve to join to admit, and broadcast and sendTo reach it only once admitted. Messages are
// delivered after the mutex is released, through strong pointers taken while it was held.
bool Hub::reserve(std::size_t cap) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Held places count as pages, so two upgrades at once cannot both take the last one: with a
    // cap of 8, 7 pages and 1 held place refuse the next.
    if (pages_.size() + reserved_ >= cap) return false;
    ++reserved_;
    return true;
}

void Hub::unreserve() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (reserved_ > 0) --reserved_;
}

uint64_t Hub::join(std::weak_ptr<Peer> peer) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The held place turns into the page under one lock, so no other reserve sees it free in
    // between.
    if (reserved_ > 0) --reserved_;
    const uint64_t id = next_++;
    pages_[id] = Page{std::move(peer), false};
    Event e;
    e.kind = Event::Kind::joined;
    e.peer = id;
    events_.push_back(e);
    wake_.notify_one();
    return id;
}

bool Hub::request(uint64_t peer, const Request& r, std::string* why) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = pages_.find(peer);
    if (it == pages_.end()) return true;  // gone: nobody to answer
    Page& page = it->second;
    const bool step = r.kind == Request::Kind::step;
    // pending covers requests still queued and those the loop has taken but not yet handled, so
    // emptying the queue in wait frees no room by itself.
    if (page.pending >= kMaxPendingPerPage) {
        *why = "too many requests waiting (" + std::to_string(kMaxPendingPerPage) +
               "); this one was dropped";
        return false;
    }
    if (step && page.steps >= kMaxStepsPerPage) {
        *why = std::to_string(kMaxStepsPerPage) +
               " steps of this page are waiting to run; this one was dropped";
        return false;
    }
    ++page.pending;
    if (step) ++page.steps;
    Event e;
    e.peer = peer;
    e.request = r;
    e.at = Clock::now();
    events_.push_back(e);
    wake_.notify_one();
    return true;
}

// Events the page queued stay in the queue; handled, admit and sendTo then find no such id and do
// nothing. Ids come from a counter that only rises, so a late event cannot touch a newer page.
void Hub::leave(uint64_t peer) {
    std::lock_guard<std::mutex> lock(mutex_);
    pages_.erase(peer);
}

std::shared_ptr<const std::string> Hub::list() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return list_;
}

bool Hub::wait(Clock::time_point until, std::vector<Event>* out) {
    out->clear();
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait_until(lock, until, [&] { return stop_ || !events_.empty(); });
    // A stop wins over queued events, which are left untaken. A timeout returns true with *out
    // empty, so the loop can do its timed work.
    if (stop_) return false;
    out->assign(events_.begin(), events_.end());
    events_.clear();
    return true;
}

void Hub::handled(const Event& e) {
    if (e.kind != Event::Kind::request) return;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = pages_.find(e.peer);
    if (it == pages_.end()) return;
    --it->second.pending;
    if (e.request.kind == Request::Kind::step) --it->second.steps;
}

void Hub::admit(uint64_t peer, const std::vector<Outgoing>& first) {
    std::shared_ptr<Peer> p;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = pages_.find(peer);
        if (it == pages_.end()) return;  // gone before it was admitted
        p = it->second.peer.lock();
        it->second.admitted = true;
    }
    // only the loop's thread delivers, so nothing overtakes these
    if (p)
        for (const Outgoing& m : first) p->deliver(m);
}

std::vector<std::shared_ptr<Peer>> Hub::admitted() const {
    std::vector<std::shared_ptr<Peer>> out;
    std::lock_guard<std::mutex> lock(mutex_);
    out.reserve(pages_.size());
    for (const auto& [id, page] : pages_)
        if (page.admitted)
            if (auto p = page.peer.lock()) out.push_back(std::move(p));
    return out;
}

void Hub::broadcast(const Outgoing& message) {
    for (const auto& p : admitted()) p->deliver(message);
}

void Hub::sendTo(uint64_t peer, const Outgoing& message) {
    std::shared_ptr<Peer> p;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = pages_.find(peer);
        if (it != pages_.end() && it->second.admitted) p = it->second.peer.lock();
    }
    if (p) p->deliver(message);
}

void Hub::setList(std::shared_ptr<const std::string> list) {
    std::lock_guard<std::mutex> lock(mutex_);
    list_ = std::move(list);
}

void Hub::stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    wake_.notify_all();
}

bool Hub::stopping() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stop_;
}

void Hub::closeAll(const std::string& reason) {
    std::vector<std::shared_ptr<Peer>> all;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Pages not yet admitted are closed too, unlike in broadcast.
        for (const auto& [id, page] : pages_)
            if (auto p = page.peer.lock()) all.push_back(std::move(p));
    }
    for (const auto& p : all) p->closeWith(reason);
}

std::size_t Hub::pages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pages_.size() + reserved_;
}

}  // namespace tarvelin::program::live
