// Randomized properties of the core: random sequences of frames and start
// resets with adversarial inputs, on two nodes fed the same values, one on
// the fast path and one on the literal path. After every execution:
// - 0 <= currLevels <= 13, the level step as sampled, and prevLevels one
//   below currLevels after an add, one above while a removed level shrinks,
//   equal otherwise;
// - a regeneration exactly when a level exists and a growth value stepped;
// - after a regeneration: the counts for numDiv and the level limit,
//   currIndex = 2 * (currPos - 1), a list of currIndex entries, entry k the
//   x, y, z of pos[i[k]] and 1.0, child k + 1 in pair k with its parent in a
//   lower slot, every branch point with numDiv children in pre-order;
// - without one: counters and list as they were;
// - the literal node equal to the fast one, state, stores and list, bit for
//   bit with every NaN taken as one.
//
// usage: tarvelin-core-properties [--seed N] [--executions N] [--trace FILE]
// --trace writes the fast node's list after every execution as the program's
// trace does ("N ENTRIES DIGEST", every NaN taken as one), so that builds
// by other compilers, without SSE2 or for arm64 can be compared line by line.
// TARVELIN_ROBUST_SCALE=k multiplies the count (for longer runs; unset it
// to rerun a reported failure).
// Exit status 0 when every check held; otherwise the first failure, with
// the seed and the execution that shows it, and status 1.
#include "Adversarial.h"

#include <tarvelin/core/tarvelinPlugIn.h>

#include "support/CoreFrame.h"

#include "export/Trace.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace tarvelin::robust {
namespace {

using Node = tarvelinPlugIn;

std::string describe(const FrameInputs& in) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "add %d remove %d aperture %a delay %a numDiv %" PRIu64,
                  in.addLevel, in.removeLevel, in.aperture, in.delay, in.numDiv);
    return buf;
}

bool sameBits(const void* a, const void* b, std::size_t bytes) {
    return bytes == 0 || std::memcmp(a, b, bytes) == 0;
}

template <typename T>
bool sameBits(const T& a, const T& b) {
    return sameBits(&a, &b, sizeof(T));
}

// Vertices of a full tree: 1 + n + ... + n^(L-1), the root included.
int64_t fullTreeVertices(int64_t n, int32_t levelLimit) {
    int64_t total = 1, perLevel = 1;
    if (n <= 0) return 1;
    for (int32_t v = 1; v < levelLimit; ++v) {
        perLevel *= n;
        total += perLevel;
    }
    return total;
}

int64_t clampedDivisions(uint64_t input) { return input > 3 ? 3 : static_cast<int64_t>(input); }

enum class LastStep { none, add, remove };

// Where the sequence stands: which families of inputs it draws from, and how
// big it lets the tree get.
struct Episode {
    int remaining = 0;
    int32_t levelCap = 13;      // levels that add-level may reach
    bool fewDivisions = false;  // numDiv 0 or 1 only: deep but tiny trees
    double pAdd = 0.5, pRemove = 0.2, pNastyDelay = 0.3, pNastyAperture = 0.4;
};

class Run {
public:
    Run(uint64_t seed, uint64_t executions) : rng_(seed), seed_(seed), executions_(executions) {
        fast_ = std::make_unique<Node>();
        literal_ = std::make_unique<Node>();
        literal_->path = Node::Path::literal;
        // big trees are expensive on the literal path: one per 50,000
        // executions, and at least two per run
        bigBudget_ = std::max<uint64_t>(2, executions / 50000);
        reset();
    }

    // Writes a trace line after every execution to `trace` (or none).
    void traceTo(std::FILE* trace) { trace_ = trace; }

    bool go() {
        for (n_ = 1; n_ <= executions_; ++n_) {
            if (episode_.remaining-- <= 0) newEpisode();
            if (rng_.chance(0.002)) {
                reset();
                ++resets_;
                if (!checkReset()) return false;
            }
            if (!execute(choose())) return false;
            if (trace_ != nullptr) writeTrace();
        }
        return true;
    }

    void report(double seconds) const {
        std::printf("core properties: seed %#" PRIx64 ", %" PRIu64
                    " executions on each path (%" PRIu64 " regenerations of %" PRIu64
                    " vertices in all, %" PRIu64 " start resets, largest tree %" PRId64
                    " vertices, %" PRIu64 " trees of 100,000 vertices or more), %.2f s: all held\n",
                    seed_, executions_, regenerations_, generated_, resets_, largest_, bigTrees_,
                    seconds);
    }

private:
    void reset() {
        fast_->resetTree();
        literal_->resetTree();
        lastStep_ = LastStep::none;
        traceStale_ = true;
    }

    void writeTrace() {
        // the list changes only in a regeneration or a reset
        if (fast_->regenerated() || traceStale_) {
            traceStale_ = false;
            traced_.resize(fast_->outputVertices.size());
            for (std::size_t k = 0; k < traced_.size(); ++k) {
                const Entry& e = fast_->outputVertices[k];
                traced_[k] = {e.x, e.y, e.z, e.w};
            }
            tracedLine_ = program::traceLine(0, traced_);
            tracedLine_.erase(0, 1);  // " ENTRIES DIGEST"
        }
        std::fprintf(trace_, "%" PRIu64 "%s\n", n_, tracedLine_.c_str());
    }

    void newEpisode() {
        Episode e;
        e.remaining = 1 + static_cast<int>(rng_.below(300));
        const uint64_t kind = rng_.below(100);
        if (kind < 15) {
            e.fewDivisions = true;  // up to 13 levels, at most 12 segments
            e.levelCap = 13;
        } else if (kind < 55) {
            e.levelCap = 2 + static_cast<int32_t>(rng_.below(3));  // up to 27 vertices
        } else if (kind < 85) {
            e.levelCap = 5 + static_cast<int32_t>(rng_.below(2));  // up to 364
        } else if (kind < 97 || bigBudget_ == 0) {
            e.levelCap = 7 + static_cast<int32_t>(rng_.below(2));  // up to 3,280
            e.remaining = 1 + static_cast<int>(rng_.below(60));
        } else {
            e.levelCap = 9 + static_cast<int32_t>(rng_.below(5));  // up to 797,161
            e.remaining = 40;
        }
        const double adds[] = {0.1, 0.5, 0.9};
        const double removes[] = {0.0, 0.1, 0.5};
        e.pAdd = adds[rng_.below(3)];
        e.pRemove = removes[rng_.below(3)];
        e.pNastyDelay = rng_.chance(0.5) ? 0.05 : 0.4;
        e.pNastyAperture = rng_.chance(0.5) ? 0.1 : 0.5;
        episode_ = e;
    }

    FrameInputs choose() {
        const Episode& e = episode_;
        FrameInputs in;
        in.addLevel = rng_.chance(e.pAdd);
        in.removeLevel = rng_.chance(e.pRemove);
        in.delay = rng_.chance(e.pNastyDelay) ? nastyReal(rng_) : growingDelay(rng_);
        in.aperture = rng_.chance(e.pNastyAperture) ? nastyReal(rng_) : ordinaryAperture(rng_);
        in.numDiv = nastyCount(rng_);
        if (e.fewDivisions) in.numDiv = rng_.chance(0.5) ? 0 : 1;
        // keep the tree within the cap; above it, shrink with few divisions so
        // that going down costs nothing
        const int32_t levels = fast_->currLevels;
        if (levels >= e.levelCap) in.addLevel = false;
        if (levels > e.levelCap) {
            in.removeLevel = true;
            in.numDiv = rng_.below(2);
        }
        return in;
    }

    static void feed(Node& node, const FrameInputs& in) { testsupport::stepCore(node, in); }

    bool fail(const std::string& what) {
        std::fprintf(stderr,
                     "core properties: FAILED at execution %" PRIu64 " (seed %#" PRIx64
                     "; rerun with --seed %#" PRIx64 " --executions %" PRIu64
                     "):\n  %s\n  inputs: %s\n",
                     n_, seed_, seed_, n_, what.c_str(), describe(last_).c_str());
        return false;
    }

    bool checkReset() {
        const Node& s = *fast_;
        for (float g : s.growth)
            if (!sameBits(g, 0.0f)) return fail("a growth value is not +0 after the start reset");
        if (s.currLevels != 0 || s.prevLevels != 0 || s.currIndex != 0 || s.addLevel ||
            s.removeLevel || s.f != 0.70710677f || !sameBits(s.minLen, 0.0f))
            return fail("the start reset left a field set");
        return true;
    }

    bool execute(const FrameInputs& in) {
        last_ = in;
        Node& s = *fast_;
        const int32_t levelsBefore = s.currLevels, prevBefore = s.prevLevels;
        float growthBefore[Node::kLevelCount];
        std::memcpy(growthBefore, s.growth, sizeof growthBefore);
        const int32_t posBefore = s.currPos, indexBefore = s.currIndex;
        keptList_.assign(s.outputVertices.begin(), s.outputVertices.end());

        feed(s, in);
        feed(*literal_, in);

        // level bounds and the level step as sampled
        const int32_t c = s.currLevels;
        if (c < 0 || c > Node::kLevelCount) return fail("currLevels out of 0..13");
        if (s.prevLevels < 0 || s.prevLevels > Node::kLevelCount)
            return fail("prevLevels out of 0..13");
        int32_t expected = levelsBefore;
        if (in.addLevel) {
            if (levelsBefore < Node::kLevelCount) expected = levelsBefore + 1;
        } else if (in.removeLevel && levelsBefore > 0) {
            expected = levelsBefore - 1;
        }
        if (c != expected) return fail("the level step did not follow the sampled inputs");

        // prevLevels: one below after an add, one above while a removed level
        // shrinks (until its value is 0.1 or less), equal otherwise
        const bool stepped = c != levelsBefore;
        bool shrinkStep = false;
        if (stepped) lastStep_ = c > levelsBefore ? LastStep::add : LastStep::remove;
        const bool shrinking = (stepped && c < levelsBefore) || (!stepped && prevBefore == c + 1);
        if (shrinking) shrinkStep = static_cast<double>(growthBefore[c]) > 0.1;
        int32_t expectedPrev = c;
        if (lastStep_ == LastStep::add) expectedPrev = c - 1;
        if (shrinking && shrinkStep) expectedPrev = c + 1;
        if (s.prevLevels != expectedPrev) {
            std::ostringstream m;
            m << "prevLevels " << s.prevLevels << ", expected " << expectedPrev
              << " with currLevels " << c;
            return fail(m.str());
        }

        // which values stepped: the levels in the tree below 1, the shrinking one
        bool anyStep = shrinkStep;
        for (int32_t k = 0; k < Node::kLevelCount; ++k) {
            const bool grows = k < c && growthBefore[k] < 1.0f;
            const bool shrinks = shrinkStep && k == c;
            anyStep = anyStep || grows;
            if (!grows && !shrinks && !sameBits(growthBefore[k], s.growth[k]))
                return fail("a growth value changed that no step covers, level " +
                            std::to_string(k));
        }
        if (s.updateVertices != anyStep)
            return fail("updateVertices does not tell whether a value stepped");
        if (s.regenerated() != (c != 0 && anyStep))
            return fail("regenerated when it should not, or not when it should");

        if (s.regenerated()) {
            ++regenerations_;
            if (!checkTree()) return false;
        } else {
            if (s.currPos != posBefore || s.currIndex != indexBefore)
                return fail("the counters changed without a regeneration");
            if (s.outputVertices.size() != keptList_.size() ||
                !sameBits(s.outputVertices.data(), keptList_.data(),
                          keptList_.size() * sizeof(Entry)))
                return fail("the list changed without a regeneration");
        }
        return samePaths();
    }

    bool checkTree() {
        const Node& s = *fast_;
        const int32_t levelLimit = std::max(s.prevLevels, s.currLevels);
        const int64_t n = clampedDivisions(last_.numDiv);
        if (s.numDiv != n) return fail("numDiv is not the input limited to 3");
        const int64_t vertices = fullTreeVertices(n, levelLimit);
        largest_ = std::max(largest_, vertices);
        generated_ += static_cast<uint64_t>(vertices);
        if (vertices >= 100000) {
            // one such tree per budget unit; the next episode takes it down
            ++bigTrees_;
            if (bigBudget_ > 0) --bigBudget_;
            episode_.remaining = 0;
        }
        if (s.currPos != vertices) {
            std::ostringstream m;
            m << "currPos " << s.currPos << ", a full tree of " << n
              << " divisions and level limit " << levelLimit << " has " << vertices;
            return fail(m.str());
        }
        if (s.currIndex != 2 * (s.currPos - 1)) return fail("currIndex is not 2 * (currPos - 1)");
        if (s.outputVertices.size() != static_cast<std::size_t>(s.currIndex))
            return fail("the list length is not currIndex");
        const Vertex root(0.0f, 0.0f, 0.0f, 1.0f);
        if (!sameBits(s.pos[0], root)) return fail("slot 0 is not the root (0, 0, 0, 1)");

        // pairs: child k + 1, parent below it, one level up; pre-order with
        // n children per branch point and none at the last level
        level_.assign(static_cast<std::size_t>(s.currPos), 0);
        children_.assign(static_cast<std::size_t>(s.currPos), 0);
        for (int32_t k = 0; k < s.currIndex / 2; ++k) {
            const int32_t child = s.i[2 * static_cast<std::size_t>(k)];
            const int32_t parent = s.i[2 * static_cast<std::size_t>(k) + 1];
            if (child != k + 1)
                return fail("pair " + std::to_string(k) + " does not hold child " +
                            std::to_string(k + 1));
            if (parent < 0 || parent >= child)
                return fail("pair " + std::to_string(k) + ": parent not below its child");
            level_[child] = level_[parent] + 1;
            if (level_[child] >= levelLimit) return fail("a vertex below the level limit");
            if (children_[parent]++ == 0 && parent != child - 1)
                return fail("a first child does not follow its parent (not pre-order)");
        }
        for (int32_t v = 0; v < s.currPos; ++v) {
            const int32_t want = level_[v] + 1 < levelLimit ? static_cast<int32_t>(n) : 0;
            if (children_[v] != want)
                return fail("slot " + std::to_string(v) + " has " + std::to_string(children_[v]) +
                            " children");
        }

        // entries: pos[i[k]] with 1.0 for its fourth number, NaN taken as
        // one: the fast path stores a vertex and its entries from the same
        // expression, and a compiler may give its NaN another sign in each
        // (the portable lanes do)
        for (int32_t k = 0; k < s.currIndex; ++k) {
            const Vertex& v = s.pos[static_cast<std::size_t>(s.i[static_cast<std::size_t>(k)])];
            const Entry want{v.x, v.y, v.z, 1.0f};
            if (!testsupport::sameValues(&s.outputVertices[static_cast<std::size_t>(k)], &want))
                return fail("entry " + std::to_string(k) + " is not pos[i[k]] with 1.0");
        }
        return true;
    }

    // Two computations of the same values: bit for bit, every NaN taken as
    // one (the promise of the core's header). Copies within one node are
    // compared bit for bit above.
    bool samePaths() {
        using testsupport::sameValues;
        const Node& a = *fast_;
        const Node& b = *literal_;
        if (a.regenerated() != b.regenerated())
            return fail("paths: one regenerated, the other not");
        const bool fields =
            sameValues(&a.curlx, &b.curlx) && sameValues(a.growth, b.growth, Node::kLevelCount) &&
            sameValues(&a.currTM, &b.currTM) && a.currLevels == b.currLevels &&
            a.cLevel == b.cLevel && a.prevLevels == b.prevLevels &&
            sameValues(&a.delay, &b.delay) && sameValues(&a.f, &b.f) &&
            sameValues(&a.minLen, &b.minLen) && a.numDiv == b.numDiv && a.addLevel == b.addLevel &&
            a.removeLevel == b.removeLevel && a.updateVertices == b.updateVertices &&
            a.currPos == b.currPos && a.currIndex == b.currIndex;
        if (!fields) return fail("paths: the fields differ");
        const auto used = [](int32_t count) {
            return static_cast<std::size_t>(std::max(count, 0));
        };
        if (!sameValues(a.pos.data(), b.pos.data(), used(a.currPos)))
            return fail("paths: the vertex stores differ");
        if (!sameBits(a.i.data(), b.i.data(), used(a.currIndex) * sizeof(int32_t)))
            return fail("paths: the index stores differ");
        if (a.outputVertices.size() != b.outputVertices.size() ||
            !sameValues(a.outputVertices.data(), b.outputVertices.data(), a.outputVertices.size()))
            return fail("paths: the lists differ");
        return true;
    }

    Random rng_;
    uint64_t seed_, executions_, n_ = 0;
    std::unique_ptr<Node> fast_, literal_;
    Episode episode_;
    FrameInputs last_;
    LastStep lastStep_ = LastStep::none;
    std::vector<Entry> keptList_;
    std::vector<int32_t> level_, children_;
    uint64_t bigBudget_ = 0, regenerations_ = 0, resets_ = 0, bigTrees_ = 0;
    int64_t largest_ = 0;
    uint64_t generated_ = 0;  // vertices of all regenerations, per path
    std::FILE* trace_ = nullptr;
    Snapshot traced_;         // the list of the last trace line
    std::string tracedLine_;  // " ENTRIES DIGEST" of that list
    bool traceStale_ = true;
};

}  // namespace
}  // namespace tarvelin::robust

int main(int argc, char** argv) {
    const tarvelin::robust::Options o = tarvelin::robust::readOptions(
        argc, argv,
        "usage: tarvelin-core-properties [--seed N] [--executions N] [--trace FILE]\n"
        "Random frames with adversarial inputs on a fast and a literal node, every\n"
        "property checked after every execution (100000 executions, times\n"
        "TARVELIN_ROBUST_SCALE when set); --trace writes the fast node's list after\n"
        "each as the program's trace does.\n",
        {0x7a7e11e5eedull, 100000, ""}, true);
    const auto t0 = std::chrono::steady_clock::now();
    tarvelin::robust::Run run(o.seed, o.executions);
    std::FILE* trace = nullptr;
    if (!o.trace.empty()) {
        trace = std::fopen(o.trace.c_str(), "wb");  // "\n" on every platform
        if (trace == nullptr) {
            std::perror(o.trace.c_str());
            return 1;
        }
    }
    if (trace != nullptr) run.traceTo(trace);
    const bool held = run.go();
    if (trace != nullptr && std::fclose(trace) != 0) {
        std::fprintf(stderr, "core properties: the trace could not be written\n");
        return 1;
    }
    if (!held) return 1;
    run.report(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    return 0;
}
