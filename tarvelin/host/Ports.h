// The patch's ports, in port order: each key (the property's name) and the
// name the host shows. The binding declares these and no others; a host-side
// tool lists them from here and asks the class which it has.
#pragma once

namespace tarvelin::host {

struct Port {
    const char* key;
    const char* displayName;
};

// In the order keys are matched.
inline constexpr Port kPorts[] = {
    {"input_addLevel", "addLevel"}, {"input_removeLevel", "removeLevel"},
    {"input_aperture", "aperture"}, {"input_delay", "growDelay"},
    {"input_numDiv", "numDiv"},     {"output_struct", "vertices"},
};

}  // namespace tarvelin::host
