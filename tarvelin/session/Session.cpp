// The core engine, see CoreEngine.h.
#include <tarvelin/session/Session.h>

#include <atomic>
#include <cstring>

namespace tarvelin::program {

CoreEngine::CoreEngine() : node_(new tarvelinPlugIn()), list_(*node_) {}

bool CoreEngine::start() {
    list_.start();
    started_ = true;
    return true;
}

void CoreEngine::enable() { list_.enable(); }
void CoreEngine::disable() { list_.disable(); }
void CoreEngine::stop() { list_.stop(); }

bool CoreEngine::execute(const Inputs& in) {
    times_ = TimeSpent{};
    error_.clear();
    if (!started_) {
        error_ = "an execution before the first start";
        return false;
    }
    ++executions_;
    tarvelinPlugIn& node = *node_;
    node.setInputs(in);
    {
        Stopwatch w(&times_.node);
        list_.execute(nullptr);
    }
    regenerated_ = node.regenerated();

    const std::size_t n = list_.size();
    same_ = published_ && snapshot_.size() == n && (n == 0 || list_.generation() == shown_);
    if (!same_) {
        Stopwatch w(&times_.reading);
        publication_.reset();
        snapshot_.resize(n);
        if (n > 0) std::memcpy(snapshot_.data(), list_.data(), n * sizeof(Entry));
    }
    shown_ = list_.generation();
    published_ = true;
    return true;
}

std::size_t CoreEngine::Checkpoint::listBytes() const {
    return published_->entries.size() * sizeof(Entry) + published_->pairs.size() * sizeof(int32_t);
}

std::size_t CoreEngine::Checkpoint::bytes() const { return sizeof(Checkpoint) + listBytes(); }

std::shared_ptr<const CoreEngine::Checkpoint> CoreEngine::save() {
    static std::atomic<uint64_t> lastId{0};
    auto cp = std::make_shared<Checkpoint>();
    std::shared_ptr<const Publication> shared = publication_.lock();
    if (shared == nullptr) {
        // The snapshot's pairs are the first of the index store: the snapshot
        // is the list of the last regeneration, or empty (see NodeState.h).
        auto p = std::make_shared<Publication>();
        p->entries = snapshot_;
        p->pairs.assign(node_->i.data(), node_->i.data() + snapshot_.size());
        p->id = ++lastId;
        shared = std::move(p);
        publication_ = shared;
    }
    cp->core_ = saveState(list_);
    cp->published_ = std::move(shared);
    cp->shown_ = shown_;
    cp->started_ = started_;
    cp->publishedYet_ = published_;
    cp->same_ = same_;
    cp->regenerated_ = regenerated_;
    return cp;
}

void CoreEngine::restore(const Checkpoint& cp) {
    const Publication& p = *cp.published_;
    snapshot_.reserve(p.entries.size());  // the one allocation, before anything changes
    restoreState(list_, cp.core_, p.entries.data(), p.pairs.data(), p.entries.size());
    snapshot_.assign(p.entries.begin(), p.entries.end());
    publication_ = cp.published_;
    shown_ = cp.shown_;
    started_ = cp.started_;
    published_ = cp.publishedYet_;
    same_ = cp.same_;
    regenerated_ = cp.regenerated_;
}

}  // namespace tarvelin::program
