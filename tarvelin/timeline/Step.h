// One step of a timeline: an execution with the five input values, or a
// hook; and the five values themselves (Inputs), for the files that want
// only those.
#pragma once

#include <tarvelin/core/Ports.h>
#include <tarvelin/core/Types.h>

#include <cstdint>

namespace tarvelin {

// The five input port values of one execution, in port order.
using Inputs = FrameInputs;

struct Step {
    // execute, then the hooks in the order of Hook
    enum class Kind : uint8_t { execute, start, enable, disable, stop };
    Kind kind = Kind::execute;
    Inputs inputs;      // for execute only
    uint64_t line = 0;  // where it stands in the text, 1-based
};

constexpr Step::Kind stepKind(Hook hook) {
    return static_cast<Step::Kind>(static_cast<int>(hook) + 1);
}
// The hook a step calls; false for an execution.
constexpr bool stepHook(Step::Kind kind, Hook* hook) {
    if (kind == Step::Kind::execute) return false;
    *hook = static_cast<Hook>(static_cast<int>(kind) - 1);
    return true;
}
static_assert(stepKind(Hook::stop) == Step::Kind::stop, "the hooks in Hook's order");

}  // namespace tarvelin
