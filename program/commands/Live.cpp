/*
 * Loads the timeline to play, if one is named, and checks the trace output against it before the
 * live session starts.
 */
#include "live/Live.h"
#include "cli/Fail.h"
#include "commands/Commands.h"
#include "commands/OutputChecks.h"
#include "commands/TimelineFile.h"

namespace tarvelin::program {

int liveCommand(const LiveOptions& o) {
    const Timeline played = o.play.empty() ? Timeline() : loadTimeline(o.play);
    checkOutputs({{"--trace", o.trace, false}}, o.play);
    return live::runLive(o, played);
}

}  // namespace tarvelin::program
