// The core engine: the generator core driven directly, see Engine.h. The
// published list is the core's PublishedList; a snapshot is copied from it
// only when its generation changed. execute before the first start fails.
#pragma once

#include "engine/Engine.h"

#include <tarvelin/core/PublishedList.h>
#include <tarvelin/core/tarvelinPlugIn.h>

namespace tarvelin::program {

class CoreEngine final : public Engine {
public:
    CoreEngine();
    bool start() override;
    void enable() override;
    void disable() override;
    void stop() override;
    bool execute(const Inputs& in) override;
    const Snapshot& snapshot() const override { return snapshot_; }
    bool sameEntries() const override { return same_; }
    uint64_t executions() const override { return executions_; }
    const std::string& error() const override { return error_; }
    TimeSpent lastTimes() const override { return times_; }
    // The generator, for what it keeps beside the list (the index pairs).
    const tarvelinPlugIn& node() const { return *node_; }

private:
    std::unique_ptr<tarvelinPlugIn> node_;
    PublishedList list_;
    Snapshot snapshot_;
    uint64_t shown_ = 0;  // the generation snapshot_ holds
    bool started_ = false;
    bool published_ = false;
    bool same_ = false;
    uint64_t executions_ = 0;
    std::string error_;
    TimeSpent times_;
};

}  // namespace tarvelin::program
