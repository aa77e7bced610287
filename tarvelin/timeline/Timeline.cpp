// The compact store of a timeline's steps, see Timeline.h.
#include <tarvelin/timeline/Timeline.h>

#include <cassert>

namespace tarvelin {

void Timeline::reserve(std::size_t steps, std::size_t executions) {
    steps_.reserve(steps);
    values_.reserve(executions);
}

void Timeline::push(const Step& s) {
    assert(s.line < (uint64_t(1) << 59));
    steps_.push_back(s.line << 5 | uint64_t(s.inputs.removeLevel) << 4 |
                     uint64_t(s.inputs.addLevel) << 3 | static_cast<uint64_t>(s.kind));
    if (s.kind == Step::Kind::execute)
        values_.push_back({s.inputs.aperture, s.inputs.delay, s.inputs.numDiv});
}

void Timeline::clear() {
    steps_.clear();
    values_.clear();
}

Step Timeline::Iterator::operator*() const {
    const uint64_t word = t_->steps_[step_];
    Step s;
    s.kind = static_cast<Step::Kind>(word & 7);
    s.line = word >> 5;
    if (s.kind == Step::Kind::execute) {
        const Values& v = t_->values_[values_];
        s.inputs = {(word >> 3 & 1) != 0, (word >> 4 & 1) != 0, v.aperture, v.delay, v.numDiv};
    }
    return s;
}

Timeline::Iterator& Timeline::Iterator::operator++() {
    // Looks at the step being left, before step_ moves: only an execution owns an entry in
    // values_, so passing a hook must not advance that index.
    if ((t_->steps_[step_] & 7) == static_cast<uint64_t>(Step::Kind::execute)) ++values_;
    ++step_;
    return *this;
}

}  // namespace tarvelin
