// Ports — the node's ports and hooks, described once.
//
// kPorts lists the patch's six ports in port order, the five inputs first:
// each with its key (the property's name), the name the host shows, the
// FrameInputs member it fills (whose name is also the timeline's field name),
// its kind, the value that grows the default tree, the usual range a
// control offers (any value of the kind is taken) and what the port does, in
// a sentence a control's tooltip shows. kHooks names the four
// execution hooks. Everything that names a port or a hook is made from these:
// the binding's declarations and attributes, `tarvelin info`, the timeline
// reader and writer, the live protocol, the plug-in engine's port setting and
// the C interface. PortText.h reads and writes a port's value as text.
// Plain C++, no host type.
#pragma once

#include "Types.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarvelin {

enum class PortKind : uint8_t { boolean, real, count, structure };

struct Port {
    const char* key;          // the property: "input_addLevel"
    const char* displayName;  // what the host shows: "addLevel"
    const char* field;        // the FrameInputs member and timeline field: "addLevel"
    PortKind kind;
    // the FrameInputs member, the one of the port's kind (inputs only)
    bool FrameInputs::*flag;
    double FrameInputs::*real;
    uint64_t FrameInputs::*count;
    double defaultValue;      // the input that grows the default tree
    double minimum, maximum;  // the usual range of a control
    double step;              // a control's step in that range (0: a switch)
    const char* description;  // what the port does, one sentence
};

inline constexpr Port kPorts[] = {
    {"input_addLevel", "addLevel", "addLevel", PortKind::boolean, &FrameInputs::addLevel, nullptr,
     nullptr, 0, 0, 1, 0,
     "While on, the tree gains one level an execution, up to 13 with the root"},
    {"input_removeLevel", "removeLevel", "removeLevel", PortKind::boolean,
     &FrameInputs::removeLevel, nullptr, nullptr, 0, 0, 1, 0,
     "While on, the tree loses its outermost level an execution (addLevel wins when both are on)"},
    {"input_aperture", "aperture", "aperture", PortKind::real, nullptr, &FrameInputs::aperture,
     nullptr, 0.5, -3.141592653589793, 3.141592653589793, 0.001,  // -pi to pi
     "How far each branch tilts from its parent's direction, in radians; a new value shows at the "
     "next regeneration (while a level eases in or out), so none once growth has settled"},
    {"input_delay", "growDelay", "delay", PortKind::real, nullptr, &FrameInputs::delay, nullptr,
     1.0, 0, 10, 0.01,
     "How slowly a new level eases to its full length: each execution covers 1/growDelay of what "
     "is left (1 or less: at once), the tree regenerating at each"},
    {"input_numDiv", "numDiv", "numDiv", PortKind::count, nullptr, nullptr, &FrameInputs::numDiv, 3,
     0, 3, 1,
     "The children each branch divides into (above 3 acts as 3); a new value shows at "
     "the next regeneration"},
    {"output_struct", "vertices", "vertices", PortKind::structure, nullptr, nullptr, nullptr, 0, 0,
     0, 0, "The tree's segments, two points each (the child end, then the parent end)"},
};
inline constexpr std::size_t kPortCount = sizeof kPorts / sizeof kPorts[0];
inline constexpr std::size_t kInputPortCount = 5;  // the first five
inline constexpr std::size_t kOutputPort = 5;

// The inputs of the default tree (grow's and a new page's): every input's
// defaultValue.
constexpr FrameInputs defaultInputs() {
    FrameInputs in;
    for (std::size_t k = 0; k < kInputPortCount; ++k) {
        const Port& p = kPorts[k];
        switch (p.kind) {
            case PortKind::boolean:
                in.*p.flag = p.defaultValue != 0;
                break;
            case PortKind::real:
                in.*p.real = p.defaultValue;
                break;
            case PortKind::count:
                in.*p.count = static_cast<uint64_t>(p.defaultValue);
                break;
            case PortKind::structure:
                break;
        }
    }
    return in;
}
inline constexpr FrameInputs kDefaultInputs = defaultInputs();

// "boolean", "real", "count", "structure"
const char* kindName(PortKind kind);

// The input port of a key ("input_numDiv"), or nullptr.
const Port* findInputPort(std::string_view key);

enum class Hook : uint8_t { start, enable, disable, stop };

struct HookName {
    Hook hook;
    const char* name;  // the timeline's directive and the protocol's name
};
inline constexpr HookName kHooks[] = {{Hook::start, "start"},
                                      {Hook::enable, "enable"},
                                      {Hook::disable, "disable"},
                                      {Hook::stop, "stop"}};

inline constexpr const char* hookName(Hook hook) { return kHooks[static_cast<int>(hook)].name; }
// The hook of a name ("start"); false when it names none.
bool findHook(std::string_view name, Hook* out);
// "start, enable, disable or stop"
const char* hookList();

}  // namespace tarvelin
