// The core engine, see CoreEngine.h.
#include "engine/CoreEngine.h"

#include <chrono>
#include <cstring>

namespace tarvelin::program {
namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace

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
    times_ = Times{};
    error_.clear();
    if (!started_) {
        error_ = "an execution before the first start";
        return false;
    }
    ++executions_;
    tarvelinPlugIn& node = *node_;
    node.setInputs(in);
    const auto t0 = Clock::now();
    list_.execute(nullptr);
    times_.node = since(t0);

    const std::size_t n = list_.size();
    same_ = published_ && snapshot_.size() == n && (n == 0 || list_.generation() == shown_);
    if (!same_) {
        const auto t1 = Clock::now();
        snapshot_.resize(n);
        if (n > 0) std::memcpy(snapshot_.data(), list_.data(), n * sizeof(Entry));
        times_.reading = since(t1);
    }
    shown_ = list_.generation();
    published_ = true;
    return true;
}

}  // namespace tarvelin::program
