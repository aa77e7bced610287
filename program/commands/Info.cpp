/*
 * Prints what describePatch reports to standard output: a block of labelled lines, then a table
 * with one row per port.
 */
#include "commands/Commands.h"
#include "engine/PluginEngine.h"

#include <cstdio>

namespace tarvelin::program {

namespace {

// Mode 1 alone has a text here; other values give "?", and infoCommand prints the raw number
// beside it.
const char* executionModeName(long m) {
    return m == 1 ? "provider: executed when its output is needed" : "?";
}
const char* timeModeName(long m) {
    return m == 0 ? "none: its result does not depend on time" : "?";
}

}  // namespace

int infoCommand(const InfoOptions&) {
    const PatchInfo p = describePatch();
    std::printf("name            %s\n", p.name.c_str());
    std::printf("description     %s\n", p.description.c_str());
    std::printf("execution mode  %ld (%s)\n", p.executionMode, executionModeName(p.executionMode));
    std::printf("time mode       %ld (%s)\n", p.timeMode, timeModeName(p.timeMode));
    std::printf("settings        %s\n", p.hasSettingsKeys ? "internal settings" : "none");
    // The widths 18, 9 and 24 are repeated in the row format below; change both together or the
    // columns drift apart.
    std::printf("\n%-18s %-9s %-24s %s\n", "port", "direction", "type", "display name");
    for (const PortInfo& port : p.ports)
        std::printf("%-18s %-9s %-24s %s\n", port.key.c_str(), port.direction.c_str(),
                    port.type.c_str(), port.displayName.c_str());
    return 0;
}

}  // namespace tarvelin::program
