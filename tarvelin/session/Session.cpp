// A session of the node, see Session.h.
#include "Session.h"

#include <atomic>
#include <chrono>

namespace tarvelin {
namespace {

double secondsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

Session::Session() : node_(new tarvelinPlugIn()), list_(*node_) {}

void Session::start() {
    list_.start();
    started_ = true;
}

void Session::enable() { list_.enable(); }
void Session::disable() { list_.disable(); }
void Session::stop() { list_.stop(); }

void Session::hook(Hook hook) {
    switch (hook) {
        case Hook::start:
            return start();
        case Hook::enable:
            return enable();
        case Hook::disable:
            return disable();
        case Hook::stop:
            return stop();
    }
}

bool Session::execute(const FrameInputs& in) {
    seconds_ = Seconds{};
    if (!started_) return false;
    tarvelinPlugIn& node = *node_;
    // the one step that can fail, before anything changes: room for a rebuild
    // while the list is held
    node.outputVertices.prepareWrite();
    ++executions_;
    node.setInputs(in);
    const auto t0 = std::chrono::steady_clock::now();
    list_.execute(nullptr);
    seconds_.node = secondsSince(t0);
    regenerated_ = node.regenerated();

    const std::size_t n = list_.size();
    same_ = published_ && shownSize_ == n && (n == 0 || list_.generation() == shown_);
    if (!same_) publication_.reset();
    shownSize_ = n;
    shown_ = list_.generation();
    published_ = true;
    return true;
}

std::optional<uint64_t> Session::levels() const {
    return levelsShown(node_->currLevels, shownSize_);
}

const std::vector<uint8_t>& Session::entryLevels() {
    // The list shows the generator's (child, parent) pairs of its last
    // regeneration, which nothing has written since; a parent's pair comes
    // before its children's, so one walk gives every slot's level.
    const std::size_t n = shownSize_;
    entryLevels_.resize(n);
    if (n > 0) {
        slotLevels_.assign(tarvelinPlugIn::kPosCapacity, 0);
        for (std::size_t k = 0; k + 1 < n; k += 2) {
            const int32_t child = node_->i[k], parent = node_->i[k + 1];
            const uint8_t level = static_cast<uint8_t>(slotLevels_[parent] + 1);
            slotLevels_[child] = level;
            entryLevels_[k] = entryLevels_[k + 1] = level;
        }
    }
    return entryLevels_;
}

std::size_t Session::Checkpoint::listBytes() const {
    return published_->entries.size() * sizeof(Entry) + published_->pairs.size() * sizeof(int32_t);
}

std::size_t Session::Checkpoint::bytes() const { return sizeof(Checkpoint) + listBytes(); }

std::shared_ptr<const Session::Checkpoint> Session::save() {
    static std::atomic<uint64_t> lastId{0};
    auto cp = std::make_shared<Checkpoint>();
    std::shared_ptr<const Publication> shared = publication_.lock();
    if (shared == nullptr) {
        // The snapshot's pairs are the first of the index store: the snapshot
        // is the list of the last regeneration, or empty (see NodeState.h).
        auto p = std::make_shared<Publication>();
        p->entries = snapshot().copy();
        p->pairs.assign(node_->i.data(), node_->i.data() + shownSize_);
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

void Session::restore(const Checkpoint& cp) {
    const Publication& p = *cp.published_;
    // the core's list storage gets the published entries, an emptied list's
    // included (restoreState allocates, if at all, before it changes anything)
    restoreState(list_, cp.core_, p.entries.data(), p.pairs.data(), p.entries.size());
    shownSize_ = p.entries.size();
    publication_ = cp.published_;
    shown_ = cp.shown_;
    started_ = cp.started_;
    published_ = cp.publishedYet_;
    same_ = cp.same_;
    regenerated_ = cp.regenerated_;
}

}  // namespace tarvelin
