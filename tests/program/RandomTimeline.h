// Seeded random timelines for the tests that compare the two engines, and
// their text in the timeline format, every value written exactly.
//
// - randomTimeline: start first, then hooks in random order among executions
//   with hostile inputs. A wide timeline takes any numDiv but adds at most 9
//   levels per start (the host form of a larger tree takes a second); a
//   narrow one, numDiv up to 2, reaches the 13-level clamp.
// - timelineText: one line per step; reals as hex floats (nan and inf with
//   their signs), which the parser reads back to the same bits.
#pragma once

#include <tarvelin/timeline/Timeline.h>

#include "robust/Adversarial.h"

#include <cinttypes>
#include <cstdio>
#include <string>

namespace tarvelin::program {

inline Timeline randomTimeline(robust::Random& r, std::size_t length) {
    const bool wide = r.chance(0.5);
    const uint64_t maxAdds = wide ? 9 : 16;
    Timeline steps;
    uint64_t adds = 0;
    auto hook = [&](Step::Kind kind) {
        Step s;
        s.kind = kind;
        steps.push(s);
    };
    hook(Step::Kind::start);
    while (steps.size() < length) {
        const uint64_t pick = r.below(100);
        if (pick < 3) {
            hook(Step::Kind::start);
            adds = 0;
        } else if (pick < 9) {
            hook(Step::Kind::disable);
        } else if (pick < 13) {
            hook(Step::Kind::enable);
        } else if (pick < 16) {
            hook(Step::Kind::stop);
        } else {
            Step s;
            s.inputs.addLevel = adds < maxAdds && r.chance(0.45);
            s.inputs.removeLevel = r.chance(0.2);
            s.inputs.aperture = r.chance(0.15) ? robust::nastyReal(r) : robust::ordinaryAperture(r);
            s.inputs.delay = r.chance(0.1) ? robust::nastyReal(r) : robust::growingDelay(r);
            s.inputs.numDiv = wide ? robust::nastyCount(r) : r.below(3);
            adds += s.inputs.addLevel ? 1 : 0;
            steps.push(s);
        }
    }
    return steps;
}

inline std::string timelineText(const Timeline& steps) {
    std::string text;
    for (const Step& s : steps) {
        switch (s.kind) {
            case Step::Kind::start:
                text += "start\n";
                continue;
            case Step::Kind::enable:
                text += "enable\n";
                continue;
            case Step::Kind::disable:
                text += "disable\n";
                continue;
            case Step::Kind::stop:
                text += "stop\n";
                continue;
            case Step::Kind::execute:
                break;
        }
        char line[128];
        std::snprintf(line, sizeof line, "%d %d %a %a %" PRIu64 "\n", s.inputs.addLevel ? 1 : 0,
                      s.inputs.removeLevel ? 1 : 0, s.inputs.aperture, s.inputs.delay,
                      s.inputs.numDiv);
        text += line;
    }
    return text;
}

}  // namespace tarvelin::program
