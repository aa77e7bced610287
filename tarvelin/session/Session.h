// The core engine: the generator core driven directly, see Engine.h. The
// published list is the core's PublishedList; a snapshot is copied from it
// only when its generation changed. execute before the first start fails.
//
// Checkpoints: save() keeps what the engine's later executions and reads
// depend on, restore() puts it back, into this engine or another, any number
// of times; executions after a restore publish bit for bit what they would
// have published after the save. A checkpoint holds the core's NodeState, the
// engine's own state (started, what the last execution published and whether
// it regenerated) and the last published list with its index pairs, never the
// core's stores (NodeState.h says why they are not needed). Checkpoints saved
// from one engine while its published list stays the same share one copy of
// it. A checkpoint is immutable and owns its memory: it outlives its engine.
// executions() counts this engine's own executions: a restore leaves it.
#pragma once

#include "engine/Engine.h"

#include <tarvelin/core/NodeState.h>
#include <tarvelin/core/PublishedList.h>
#include <tarvelin/core/tarvelinPlugIn.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace tarvelin::program {

class CoreEngine final : public Engine {
public:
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
        friend class CoreEngine;
        NodeState core_;
        std::shared_ptr<const Publication> published_;
        uint64_t shown_ = 0;
        bool started_ = false, publishedYet_ = false, same_ = false, regenerated_ = false;
    };

    CoreEngine();
    bool start() override;
    void enable() override;
    void disable() override;
    void stop() override;
    bool execute(const Inputs& in) override;
    const Snapshot& snapshot() const override { return snapshot_; }
    bool sameEntries() const override { return same_; }
    int32_t levels() const override { return node_->currLevels; }
    uint64_t executions() const override { return executions_; }
    const std::string& error() const override { return error_; }
    TimeSpent lastTimes() const override { return times_; }
    // The generator, for what it keeps beside the list (the index pairs).
    const tarvelinPlugIn& node() const { return *node_; }
    bool started() const { return started_; }
    // Whether the last execution regenerated the tree (false before any).
    bool regenerated() const { return regenerated_; }

    // May throw std::bad_alloc; a failed restore leaves the engine as it was.
    std::shared_ptr<const Checkpoint> save();
    void restore(const Checkpoint& checkpoint);

private:
    std::unique_ptr<tarvelinPlugIn> node_;
    PublishedList list_;
    Snapshot snapshot_;
    uint64_t shown_ = 0;  // the generation snapshot_ holds
    bool started_ = false;
    bool published_ = false;
    bool same_ = false;
    bool regenerated_ = false;
    uint64_t executions_ = 0;
    // the copy of snapshot_ and its pairs that checkpoints share, while it is
    // one and a checkpoint holds it (the engine does not keep it alive)
    std::weak_ptr<const Publication> publication_;
    std::string error_;
    TimeSpent times_;
};

}  // namespace tarvelin::program
