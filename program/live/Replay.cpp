// The host loop's replay of --play while serving, see HostLoop.h.
#include "HostLoop.h"

#include <tarvelin/timeline/Timeline.h>

namespace tarvelin::program::live {

namespace {
// how often the pages are shown a replay's progress and its latest list
constexpr auto kReplayShowPeriod = std::chrono::milliseconds(100);
}  // namespace

bool HostLoop::play(const Timeline& steps, std::string* error) {
    replaying_ = true;
    state_.running = false;
    state_.replay.emplace(0, steps.size());
    bool ok = true;
    auto nextShow = Clock::now();
    std::vector<Event> events;
    for (const Step& s : steps) {
        if (!applyOne(s, error)) {
            ok = false;
            break;
        }
        ++state_.replay->first;
        const auto now = Clock::now();
        if (now < nextShow) continue;
        nextShow = now + kReplayShowPeriod;
        if (!hub_.wait(now, &events)) break;  // stopped: run ends the session
        for (const Event& e : events) {
            handle(e);
            hub_.handled(e);
        }
        showReplay();
        if (trace_.due() && now >= trace_.nextWrite()) trace_.writeWhileServing();
    }
    replaying_ = false;
    state_.replay.reset();
    // every page is given the list it ended with, and then the whole session
    // again: a page told that the replay has ended exports the tree it ended with
    if (listStale_) publishList();
    hub_.broadcast(stateWithHistory());
    return ok;
}

void HostLoop::showReplay() {
    if (listStale_) publishList();
    broadcastState();
}

}  // namespace tarvelin::program::live
