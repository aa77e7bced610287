// The node as the program drives it, behind one interface with two engines:
// - plugin (default): the plug-in class through the stand-in host and the
//   binding, every published value in host form, read back into floats;
// - core: the generator core driven directly with the same five inputs and
//   the same hooks, no host form.
// Both keep their published list through the core's PublishedList, so they
// publish the same snapshots, bit for bit, on every input and hook order.
//
// - The caller starts the node before its first execution.
// - execute sets all five inputs, then runs one execution; false when it
//   failed (error() says why): only the plug-in engine can fail.
// - snapshot() is what the last execution published (empty before the first);
//   sameEntries() tells that it published the very entries of the one before
//   (no regeneration, no start or disable that emptied a list in between; an
//   empty list after an empty one counts as the same): nothing new to read.
// - levels() is the node's level count, the root included (0 to 13; 0 before
//   the first execution that adds one after a start): the levels its tree has
//   whatever numDiv is set since it grew.
// - lastTimes(): seconds of the last execution (support/TimeSpent.h's
//   executions' parts; the others stay 0) spent setting the five input
//   ports (the plug-in's: messages to the node, in the execution's autorelease
//   pool; the core's are a few stores, left untimed), in the node's frame
//   step, in the host form (rebuild, snapshot, release of old entries) and in
//   reading what was published; together, the whole execution.
// One node per engine, driven from one thread (the host loop's).
#pragma once

#include <tarvelin/core/Snapshot.h>
#include <tarvelin/timeline/Step.h>
#include "support/TimeSpent.h"

#include <tarvelin/core/Ports.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tarvelin::program {

enum class EngineKind { plugin, core };  // --node plugin (default) | --node core

// "plugin" or "core"; false with a message otherwise.
bool parseEngineKind(std::string_view text, EngineKind* out, std::string* message);
const char* engineName(EngineKind kind);

class Engine {
public:
    virtual ~Engine() = default;
    virtual bool start() = 0;  // startExecution:
    virtual void enable() = 0;
    virtual void disable() = 0;
    virtual void stop() = 0;
    virtual bool execute(const Inputs& in) = 0;
    virtual ListView snapshot() const = 0;
    virtual bool sameEntries() const = 0;
    virtual int32_t levels() const = 0;
    virtual uint64_t executions() const = 0;
    virtual const std::string& error() const = 0;
    virtual TimeSpent lastTimes() const = 0;
};

std::unique_ptr<Engine> makeEngine(EngineKind kind);

// Calls that hook; false only when a start returned NO.
inline bool callHook(Engine& engine, Hook hook) {
    switch (hook) {
        case Hook::start:
            return engine.start();
        case Hook::enable:
            engine.enable();
            break;
        case Hook::disable:
            engine.disable();
            break;
        case Hook::stop:
            engine.stop();
            break;
    }
    return true;
}

}  // namespace tarvelin::program
