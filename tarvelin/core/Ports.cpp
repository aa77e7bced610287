// Lookups in the port and hook tables, see Ports.h.
#include "Ports.h"

namespace tarvelin {

const char* kindName(PortKind kind) {
    switch (kind) {
        case PortKind::boolean:
            return "boolean";
        case PortKind::real:
            return "real";
        case PortKind::count:
            return "count";
        case PortKind::structure:
            return "structure";
    }
    // Reached only by a value outside the four enumerators, such as one cast from an integer.
    return "unknown";
}

const Port* findInputPort(std::string_view key) {
    // The bound leaves out the last entry, so "output_struct" gives nullptr like an unknown key.
    for (std::size_t k = 0; k < kInputPortCount; ++k)
        if (key == kPorts[k].key) return &kPorts[k];
    return nullptr;
}

bool findHook(std::string_view name, Hook* out) {
    for (const HookName& h : kHooks) {
        if (name == h.name) {
            *out = h.hook;
            return true;
        }
    }
    // *out is written only on a match, so here it keeps the caller's value.
    return false;
}

const char* hookList() { return "start, enable, disable or stop"; }

}  // namespace tarvelin
