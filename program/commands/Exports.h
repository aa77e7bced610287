// The outputs of a run's last list: checked before the run (with the
// command's other outputs, commands/OutputChecks.h), written after it, each
// whole or not at all. A write that fails ends the program with exit
// status 1 and the reason. writeExports says "wrote FILE" on `report` for
// each file, in the order PNG, SVG, CSV, OBJ, GLB (with what the GLB holds);
// the pictures are framed on the list alone, in the options' view, and the
// PNG is drawn in strips on every core. A picture with no finite segment to
// draw is written plain, with a warning on standard error. The time spent drawing and writing is
// added to *spent.
#pragma once

#include "cli/Options.h"
#include "commands/OutputChecks.h"
#include "support/TimeSpent.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace tarvelin::program {

// The exports by their options, the frames folder among them.
std::vector<NamedOutput> exportOutputs(const Exports& x);
void writeExports(const Exports& x, const Snapshot& last, std::FILE* report, TimeSpent* spent);

// One file through writeWhole, or the end of the program with its reason.
// A broken pipe (the reader of a FIFO, socket or standard stream went away)
// does not stop the program: it is said, the other outputs are written, and
// the program ends with exit status 1 (failLater); false then. The second
// form is for a writer that gives its own reason for a failure.
bool writeOrDie(const std::string& path, const std::function<bool(std::FILE*)>& body);
bool writeOrDieWith(const std::string& path,
                    const std::function<bool(std::FILE*, std::string*)>& body);

}  // namespace tarvelin::program
