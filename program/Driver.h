// Drives the plug-in class `tarvelinPlugIn` through the stand-in host exactly
// as the host would, behind a plain C++ interface: Foundation objects stay in
// Driver.mm and a published snapshot leaves it as a Snapshot of floats.
//
// - describePatch asks the class itself (no node): attributes, modes, and per
//   port its display name and the type its accessor carries.
// - A Driver makes one host and one node (alloc/init). start, enable, disable
//   and stop each call that hook; execute sets all five input ports, then
//   executes at a time later than every earlier one, with nil arguments, and
//   reads what the node published on `output_struct`.
// - The caller starts the node before its first execution (the host asserts it).
// - Not copyable; one node per Driver, driven from one thread.
#pragma once

#include "Snapshot.h"
#include "Timeline.h"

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

class Driver {
public:
    Driver();
    ~Driver();
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    bool start();
    void enable();
    void disable();
    void stop();

    // One execution with these input values. False when the hook returned NO
    // or the published value is not an array of four-number entries; error()
    // says which.
    bool execute(const Inputs& in);

    // What the last execution published (empty before the first).
    const Snapshot& snapshot() const;
    // The last execution published the very entry objects of the one before,
    // in the same order (the node did not regenerate).
    bool sameEntries() const;
    uint64_t executions() const;
    const std::string& error() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tarvelin::program
