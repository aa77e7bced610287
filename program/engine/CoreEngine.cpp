// The core engine, see CoreEngine.h.
#include "engine/CoreEngine.h"

namespace tarvelin::program {

bool CoreEngine::start() {
    session_.start();
    return true;
}

bool CoreEngine::execute(const Inputs& in) {
    // Both are reset before the session runs, so a failed execution leaves no earlier times and a
    // success no earlier error.
    times_ = TimeSpent{};
    error_.clear();
    if (!session_.execute(in)) {
        error_ = Session::kNotStarted;
        return false;
    }
    times_.node = session_.lastSeconds().node;
    return true;
}

}  // namespace tarvelin::program
