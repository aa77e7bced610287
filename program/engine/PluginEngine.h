// The plug-in engine (see Engine.h): drives the plug-in class
// `tarvelinPlugIn` through the stand-in host exactly as the host would, behind
// a plain C++ interface: Foundation objects stay in PluginEngine.mm and a published
// snapshot leaves it as a Snapshot of floats.
//
// - describePatch asks the class itself (no node): attributes, modes, and per
//   port its display name and the type its accessor carries.
// - A PluginEngine makes one host and one node (alloc/init). start, enable, disable
//   and stop each call that hook; execute sets all five input ports, then
//   executes at a time later than every earlier one, with nil arguments,
//   reads what the node published on `output_struct` and lets the host go of
//   it, so that only the node holds its entries during the next execution
//   (one host form alive, not two).
// - sameEntries compares identity without keeping the snapshot: the PluginEngine
//   keeps only the first entry of the last one retained, so no new entry can
//   take its address; a regeneration replaces every entry at once.
// - The caller starts the node before its first execution (the host asserts it).
// - Not copyable; one node per PluginEngine, driven from one thread.
#pragma once

#include <tarvelin/core/Snapshot.h>
#include <tarvelin/timeline/Step.h>
#include "engine/Engine.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvelin::program {

struct PortInfo {
    std::string key;
    std::string direction;    // "input" or "output"
    std::string type;         // what the port carries, from its accessor's type
    std::string displayName;  // the class's port attribute
};

struct PatchInfo {
    std::string name;
    std::string description;
    long executionMode = -1;
    long timeMode = -1;
    bool hasSettingsKeys = false;  // plugInKeys is not nil
    std::vector<PortInfo> ports;   // those the class names, in port order
};

PatchInfo describePatch();

class PluginEngine final : public Engine {
public:
    PluginEngine();
    ~PluginEngine() override;
    PluginEngine(const PluginEngine&) = delete;
    PluginEngine& operator=(const PluginEngine&) = delete;

    bool start() override;
    void enable() override;
    void disable() override;
    void stop() override;

    // One execution with these input values. False when the hook returned NO
    // or the published value is not an array of four-number entries; error()
    // says which.
    bool execute(const Inputs& in) override;

    ListView snapshot() const override;
    bool sameEntries() const override;
    int32_t levels() const override;  // read from the node's core
    uint64_t executions() const override;
    const std::string& error() const override;
    TimeSpent lastTimes() const override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tarvelin::program
