// The commands, each run from its parsed options (cli/Options.h); each returns
// the program's exit status or ends the program through die (cli/Fail.h).
//   grow  grows a full tree until it settles and writes its exports
//   play  reads and checks a timeline file whole, replays it, writes its
//         trace and exports; with the trace on standard output the report
//         goes to standard error
//   info  prints the patch as the host sees it
//   live  serves the node live to pages in a browser until SIGINT or SIGTERM
// The report (what was written, the summary) goes to standard output.
#pragma once

#include "cli/Options.h"

namespace tarvelin::program {

int growCommand(const GrowOptions& o);
int playCommand(const PlayOptions& o);
int infoCommand(const InfoOptions& o);
int liveCommand(const LiveOptions& o);

}  // namespace tarvelin::program
