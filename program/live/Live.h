// `tarvelin live`: the node run at frame rate for pages in a browser.
//
// runLive takes options the command line has checked (rate, port, engine)
// and the --play timeline checked whole; it checks the rest (the page files,
// the address, whether the port is free), prints
// "tarvelin live: http://ADDR:PORT/" on standard output, then serves: the
// timeline of --play first, replayed while pages may watch (leaving the node
// paused where it stopped; without it the node is started and running),
// until SIGINT, SIGTERM or SIGHUP, during the replay too; then it stops the
// node, closes every connection, writes the trace (a FIFO's write waits for
// its reader, which any of the three once more gives up) and returns 0.
// Otherwise it ends the program with the reason (die, cli/Fail.h): status 2
// when the address cannot be listened on (a port in use), 1 when the page
// files or the page's libraries are missing, the node misbehaves during
// --play, or the last trace write fails.
#pragma once

#include "cli/Options.h"

namespace tarvelin {
class Timeline;  // tarvelin/timeline/Timeline.h
}  // namespace tarvelin

namespace tarvelin::program::live {

int runLive(const LiveOptions& options, const Timeline& timeline);

}  // namespace tarvelin::program::live
