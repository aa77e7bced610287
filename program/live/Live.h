// `tarvelin live`: the node run at frame rate for pages in a browser.
//
// runLive takes options the command line has checked (rate, port, engine)
// and the --play timeline checked whole (`played`); it checks the rest (the
// page files, the address, whether the port is free),
// plays the timeline if --play was given (leaving the node paused where it
// stopped; without it the node is started and running), prints
// "tarvelin live: http://ADDR:PORT/" on standard output and serves until
// SIGINT or SIGTERM; then it stops the node, closes every connection, writes
// the trace (a FIFO's write waits for its reader, which SIGINT or SIGTERM once
// more gives up) and returns 0. It returns 2 for a bad address or a port in
// use, 1 when the page files are missing, the node misbehaves during --play,
// or the last trace write fails.
#pragma once

#include "Timeline.h"
#include "cli/Options.h"

namespace tarvelin::program::live {

int runLive(const LiveOptions& options, const Timeline& played);

}  // namespace tarvelin::program::live
