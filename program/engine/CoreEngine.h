// The core engine: the library's session (tarvelin/session/Session.h) as one
// of the program's engines, see Engine.h. Its list, its checkpoints and its
// one failure (an execution before the first start) are the session's.
#pragma once

#include "engine/Engine.h"

#include <tarvelin/session/Session.h>

#include <cstdint>
#include <string>

namespace tarvelin::program {

class CoreEngine final : public Engine {
public:
    bool start() override;
    void enable() override { session_.enable(); }
    void disable() override { session_.disable(); }
    void stop() override { session_.stop(); }
    bool execute(const Inputs& in) override;
    ListView snapshot() const override { return session_.snapshot(); }
    bool sameEntries() const override { return session_.sameEntries(); }
    int32_t levels() const override { return session_.node().currLevels; }
    uint64_t executions() const override { return session_.executions(); }
    const std::string& error() const override { return error_; }
    TimeSpent lastTimes() const override { return times_; }

    Session& session() { return session_; }
    const Session& session() const { return session_; }

private:
    Session session_;
    std::string error_;
    TimeSpent times_;
};

}  // namespace tarvelin::program
