// The core engine, see CoreEngine.h.
#include "engine/CoreEngine.h"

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

    const std::size_t n = list_.size();
    same_ = published_ && snapshot_.size() == n && (n == 0 || list_.generation() == shown_);
    if (!same_) {
        Stopwatch w(&times_.reading);
        snapshot_.resize(n);
        if (n > 0) std::memcpy(snapshot_.data(), list_.data(), n * sizeof(Entry));
    }
    shown_ = list_.generation();
    published_ = true;
    return true;
}

}  // namespace tarvelin::program
