// The host loop's handling of the pages' requests and joins, see HostLoop.h.
#include "HostLoop.h"

namespace tarvelin::program::live {

void HostLoop::handle(const Event& e) {
    if (e.kind == Event::Kind::request) return handleRequest(e);
    // a new page: the state with the session so far, then the list it shows
    std::shared_ptr<const std::string> list = hub_.list();
    if (!list) {
        std::string empty;
        encodeList(state_.executions, nullptr, 0, &empty);
        list = std::make_shared<const std::string>(std::move(empty));
    }
    hub_.admit(e.peer, {stateWithHistory(), Outgoing{list, true}});
}

void HostLoop::handleRequest(const Event& e) {
    const Request& r = e.request;
    if (replaying_)
        return refuse(e.peer, "the timeline of --play is being replayed (" +
                                  std::to_string(state_.replay->first) + " of " +
                                  std::to_string(state_.replay->second) +
                                  " steps); requests are taken when it ends");
    const std::string why = take(r, e.at);
    if (!why.empty()) refuse(e.peer, why);
}

void HostLoop::refuse(uint64_t peer, const std::string& why) {
    hub_.sendTo(peer, textMessage(errorMessage(why)));
}

}  // namespace tarvelin::program::live
