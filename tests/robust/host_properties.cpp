// Randomized properties of the binding, driven through the stand-in host as
// the host drives it: random sequences of start, enable, execute, disable
// and stop (a start first) with adversarial input values. Every snapshot is
// checked against a core node run directly with the same values, under the
// hooks' rules: start resets the tree and begins an empty list, disable
// empties the list, enable and stop change nothing, an execution publishes
// the list as the frame step leaves it. Besides the values (bit for bit):
// - an execution without a regeneration, with no start or disable since the
//   last one, publishes the very same entry objects;
// - one that regenerates a non-empty list publishes new ones.
//
// usage: tarvelin-host-properties [--seed N] [--executions N]
// TARVELIN_ROBUST_SCALE=k multiplies the count (for longer runs; unset it
// to rerun a reported failure).
#include "Adversarial.h"

#include <tarvelin/core/tarvelinPlugIn.h>
#include "engine/PluginEngine.h"

#include "support/CoreFrame.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace tarvelin::robust {
namespace {

using program::PluginEngine;

class Run {
public:
    Run(uint64_t seed, uint64_t executions) : rng_(seed), seed_(seed), executions_(executions) {}

    bool go() {
        if (!start()) return false;
        while (executed_ < executions_) {
            const uint64_t pick = rng_.below(1000);
            if (pick < 4) {
                if (!start()) return false;
            } else if (pick < 14) {
                driver_.disable();
                model_.clear();
                listTouched_ = true;
                ++hooks_;
                last_ = "disable";
            } else if (pick < 24) {
                driver_.enable();
                ++hooks_;
                last_ = "enable";
            } else if (pick < 30) {
                driver_.stop();
                ++hooks_;
                last_ = "stop";
            } else if (!execute()) {
                return false;
            }
        }
        return true;
    }

    void report(double seconds) const {
        std::printf("host properties: seed %#" PRIx64 ", %" PRIu64 " executions and %" PRIu64
                    " other hooks through the stand-in host (%" PRIu64 " regenerations, %" PRIu64
                    " entries checked), %.2f s: all held\n",
                    seed_, executed_, hooks_, regenerations_, entriesChecked_, seconds);
    }

private:
    bool start() {
        if (!driver_.start()) return fail("startExecution: returned NO");
        core_->resetTree();
        model_.clear();
        listTouched_ = true;
        ++hooks_;
        last_ = "start";
        return true;
    }

    Inputs choose() {
        Inputs in;
        in.addLevel = rng_.chance(0.4);
        in.removeLevel = rng_.chance(0.25);
        in.delay = rng_.chance(0.3) ? nastyReal(rng_) : growingDelay(rng_);
        in.aperture = rng_.chance(0.4) ? nastyReal(rng_) : ordinaryAperture(rng_);
        in.numDiv = nastyCount(rng_);
        // small trees: the host form makes five objects per entry
        if (core_->currLevels >= 5) in.addLevel = false;
        return in;
    }

    bool execute() {
        const Inputs in = choose();
        char text[160];
        std::snprintf(text, sizeof text,
                      "execute: add %d remove %d aperture %a delay %a numDiv %" PRIu64, in.addLevel,
                      in.removeLevel, in.aperture, in.delay, in.numDiv);
        last_ = text;
        ++executed_;
        if (!driver_.execute(in)) return fail(driver_.error());

        tarvelinPlugIn& c = *core_;
        testsupport::stepCore(c, in);
        if (c.regenerated()) {
            ++regenerations_;
            model_.assign(c.outputVertices.begin(), c.outputVertices.end());
        }

        const ListView s = driver_.snapshot();
        if (s.size() != model_.size())
            return fail("published " + std::to_string(s.size()) + " entries, expected " +
                        std::to_string(model_.size()));
        // two computations: bit for bit, every NaN taken as one
        if (!testsupport::sameValues(s.data(), model_.data(), s.size()))
            return fail("published values differ from the core's list");
        entriesChecked_ += s.size();

        if (!c.regenerated() && !listTouched_ && !driver_.sameEntries())
            return fail("no regeneration, yet the entries were made anew");
        if (c.regenerated() && !s.empty() && driver_.sameEntries())
            return fail("a regeneration published the old entry objects");
        listTouched_ = false;
        return true;
    }

    bool fail(const std::string& what) {
        std::fprintf(stderr,
                     "host properties: FAILED after %" PRIu64 " executions (seed %#" PRIx64
                     "; rerun with --seed %#" PRIx64 " --executions %" PRIu64
                     "):\n  %s\n  last: %s\n",
                     executed_, seed_, seed_, executed_, what.c_str(), last_.c_str());
        return false;
    }

    Random rng_;
    uint64_t seed_, executions_;
    PluginEngine driver_;
    std::unique_ptr<tarvelinPlugIn> core_ = std::make_unique<tarvelinPlugIn>();
    std::vector<Entry> model_;  // what the node's list holds, by the hooks' rules
    bool listTouched_ = true;   // a start or a disable since the last execution
    std::string last_;
    uint64_t executed_ = 0, hooks_ = 0, regenerations_ = 0, entriesChecked_ = 0;
};

}  // namespace
}  // namespace tarvelin::robust

int main(int argc, char** argv) {
    const tarvelin::robust::Options o = tarvelin::robust::readOptions(
        argc, argv,
        "usage: tarvelin-host-properties [--seed N] [--executions N]\n"
        "Random hooks and executions with adversarial inputs through the stand-in\n"
        "host, every snapshot checked against the core (50000 executions, times\n"
        "TARVELIN_ROBUST_SCALE when set).\n",
        {0x5eed0f4057ull, 50000, ""}, false);
    const auto t0 = std::chrono::steady_clock::now();
    tarvelin::robust::Run run(o.seed, o.executions);
    if (!run.go()) return 1;
    run.report(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    return 0;
}
