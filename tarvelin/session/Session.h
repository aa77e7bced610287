// A session of the node: the generator core driven directly with the five
// inputs and the four hooks, its published list (the core's PublishedList)
// read where the core keeps it, and the checkpoints that save and restore it. What every front end
// that runs the core without a host builds on: the program's core engine, the C interface and
// through it Python and Blender. execute before the first start fails. One session is driven from
// one thread.
//
// The list: snapshot() is a view of the core's list storage, no copy.
// hold() shares that storage with a holder, whose entries then stay as they
// are: while it lives, the core's next rebuild writes into room of its own,
// taken before the execution changes anything. An execution or a restore
// that fails (std::bad_alloc) leaves the session as it was.
//
// Checkpoints: save() keeps what the session's later executions and reads
// depend on, restore() puts it back, into this session or another, any number
// of times; executions after a restore publish bit for bit what they would
// have published after the save. A checkpoint holds the core's NodeState, the
// session's own state (started, what the last execution published and whether
// it regenerated) and the last published list with its index pairs, never the
// core's stores (NodeState.h says why they are not needed). Checkpoints saved
// from one session while its published list stays the same share one copy of
// it. A checkpoint is immutable and owns its memory: it outlives its session.
// executions() counts this session's own executions: a restore leaves it.
#pragma once

#include <tarvelin/core/NodeState.h>
#include <tarvelin/core/Ports.h>
#include <tarvelin/core/PublishedList.h>
#include <tarvelin/core/Snapshot.h>
#include <tarvelin/core/tarvelinPlugIn.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tarvelin {

class Session {
public:
    // A published list kept past the session's next call: its entries, shared
    // with the core's storage they were published in.
    struct HeldList {
        std::shared_ptr<const Entry[]> storage;
        std::size_t size = 0;
        ListView view() const { return {storage.get(), size}; }
    };
    // The last published list and its index pairs; id names this copy.
    struct Publication {
        Snapshot entries;
        std::vector<int32_t> pairs;
        uint64_t id = 0;
    };
    class Checkpoint {
    public:
        std::size_t bytes() const;  // all it holds, its list included
        std::size_t listBytes() const;
        uint64_t listId() const { return published_->id; }

    private:
        friend class Session;
        NodeState core_;
        std::shared_ptr<const Publication> published_;
        uint64_t shown_ = 0;
        bool started_ = false, publishedYet_ = false, same_ = false, regenerated_ = false;
    };
    // Seconds the last execution spent in the node's frame step.
    struct Seconds {
        double node = 0;
    };
    // Why execute failed: its only failure.
    static constexpr const char* kNotStarted = "an execution before the first start";

    Session();
    void start();
    void enable();
    void disable();
    void stop();
    void hook(Hook hook);
    // Sets the five inputs and runs one execution; false before the first
    // start. May throw std::bad_alloc while a hold lives (see above).
    bool execute(const FrameInputs& in);

    // What the last execution published (empty before the first), valid
    // until the next execution or restore.
    ListView snapshot() const { return {node_->outputVertices.data(), shownSize_}; }
    // The same entries, kept for as long as the holder keeps them.
    HeldList hold() const { return {node_->outputVertices.hold(), shownSize_}; }
    // Whether the last execution published the very entries of the one
    // before (no regeneration, no start or disable that emptied a list in
    // between; an empty list after an empty one counts as the same).
    bool sameEntries() const { return same_; }
    // Whether the last execution regenerated the tree (false before any).
    bool regenerated() const { return regenerated_; }
    bool started() const { return started_; }
    uint64_t executions() const { return executions_; }
    const Seconds& lastSeconds() const { return seconds_; }
    // The generator, for what it keeps beside the list (the index pairs).
    const tarvelinPlugIn& node() const { return *node_; }

    // The node's own level count (levelsShown): none before a level and for
    // an empty list of more than the root alone. It moves when the node's
    // count does: a level being removed is still in the list, easing out, and
    // a hook's change shows before the next execution publishes.
    std::optional<uint64_t> levels() const;
    // The level of each entry's segment in the tree, found from the index
    // pairs: 1 for the root's children, up to one below the level limit (the
    // larger of the node's count and the count before its last level step);
    // valid until the next call or execution. The one place an entry's level
    // is worked out: a picture's width band and the live page's length ratio
    // are how wide a segment is drawn, not its level.
    const std::vector<uint8_t>& entryLevels();

    // May throw std::bad_alloc; a failed save or restore leaves the session as
    // it was.
    std::shared_ptr<const Checkpoint> save();
    void restore(const Checkpoint& checkpoint);

private:
    std::unique_ptr<tarvelinPlugIn> node_;
    PublishedList list_;
    // What the last execution published: the first shownSize_ entries of the
    // core's list storage. A start or a disable empties the core's list but
    // leaves its storage; only a rebuild (an execution's, or a restore's)
    // writes it, and both publish anew.
    std::size_t shownSize_ = 0;
    uint64_t shown_ = 0;  // the generation published
    bool started_ = false;
    bool published_ = false;
    bool same_ = false;
    bool regenerated_ = false;
    uint64_t executions_ = 0;
    Seconds seconds_;
    // the copy of the published list and its pairs that checkpoints share,
    // while it is one and a checkpoint holds it (the session does not keep it
    // alive)
    std::weak_ptr<const Publication> publication_;
    std::vector<uint8_t> slotLevels_, entryLevels_;  // for entryLevels()
};

}  // namespace tarvelin
