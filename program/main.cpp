// tarvelin: runs the tree node as the host would, without the host.
//   tarvelin grow   grows a full tree and draws it
//   tarvelin play   replays a timeline of input values and hooks
//   tarvelin info   the patch as the host sees it
//   tarvelin live   the node live for a page in the browser
// Exit status: 0 done, 1 an output could not be written or the node
// misbehaved or standard output could not be written, 2 bad command line or
// bad timeline (nothing run, nothing written).
#include "cli/CommandLine.h"
#include "cli/Fail.h"
#include "commands/Commands.h"
#include "output/Output.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace tarvelin::program;

namespace {

int run(const Invocation& inv) {
    switch (inv.command) {
        case Command::grow:
            return growCommand(inv.grow);
        case Command::play:
            return playCommand(inv.play);
        case Command::info:
            return infoCommand(inv.info);
        case Command::live:
            return liveCommand(inv.live);
        case Command::none:
            break;
    }
    std::fputs(inv.out.c_str(), stdout);
    std::fputs(inv.err.c_str(), stderr);
    return inv.status;
}

}  // namespace

int main(int argc, char** argv) {
    prepareOutputs();
    return flushedStatus(run(parseCommandLine(std::vector<std::string>(argv + 1, argv + argc))));
}
