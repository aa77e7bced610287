// The outputs of a run's last list: checked before the run (with the
// command's other outputs, commands/OutputChecks.h), written after it, each
// whole or not at all. Every output is attempted: one that fails is said with
// its reason (failLater) and the others are still written; the program then
// ends with exit status 1. writeExports says "wrote FILE" on `report` for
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

// One file through writeWhole. A failure (a full disk, the file-size limit,
// a reader that went away) does not stop the program: it is said with its
// reason, the other outputs are written, and the program ends with exit
// status 1 (failLater); false then. The second form is for a writer that
// gives its own reason for a failure.
bool writeOrSay(const std::string& path, const std::function<bool(std::FILE*)>& body);
bool writeOrSayWith(const std::string& path,
                    const std::function<bool(std::FILE*, std::string*)>& body);

}  // namespace tarvelin::program
