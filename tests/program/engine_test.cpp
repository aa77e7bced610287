// The two engines side by side: the plug-in through the stand-in host and the
// core driven directly must publish the same snapshots, bit for bit, and say
// the same about entries kept, after every execution of any hook order.
#include "engine/Engine.h"
#include <tarvelin/timeline/Parser.h>
#include "engine/Run.h"
#include "export/Trace.h"

#include "RandomTimeline.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tarvelin::program {
namespace {

// Collects the path of each entry in TIMELINES whose name ends in .tl. A directory that cannot be
// opened gives an empty list rather than a failure, which is why the worked timelines test asserts
// that the list is not empty before looping. readdir promises no order, and none is needed, since
// each file is compared on its own.
std::vector<std::string> timelineFiles() {
    std::vector<std::string> files;
    if (DIR* d = opendir(TIMELINES)) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            // The size test comes first because size() - 3 is unsigned: for a name like "a" it
            // would wrap round and compare would throw. It also drops a file named just ".tl".
            if (name.size() > 3 && name.compare(name.size() - 3, 3, ".tl") == 0)
                files.push_back(std::string(TIMELINES) + "/" + name);
        }
        closedir(d);
    }
    return files;
}

// EXPECT and not ASSERT, because a fatal assertion can only return from a void function. The
// message is evaluated only when the expectation fails, so p.error is dereferenced only when it is
// set.
Timeline readTimeline(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    ParseResult p = parseTimeline(text.str());
    EXPECT_FALSE(p.error) << path << ":" << p.error->line << ": " << p.error->message;
    return std::move(p.steps);
}

// Compares the bytes, not the float values: a NaN matches a NaN of the same bits, where == would
// call them different, and -0 differs from 0, where == would call them equal. The sizes are
// compared first so that memcmp never reads past the shorter list, and it is skipped for empty
// lists, whose data() may be null.
bool sameBits(ListView a, ListView b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Entry)) == 0);
}

// Both engines through the same steps in lockstep; the first difference fails
// with where it happened. A timeline's first execution comes after a start.
void expectSameInLockstep(const Timeline& steps, const std::string& where) {
    const auto plugin = makeEngine(EngineKind::plugin);
    const auto core = makeEngine(EngineKind::core);
    bool started = false;
    std::size_t k = 0;
    for (const Step& s : steps) {
        // Counted before the step runs, so messages number steps from 1. A start put in before the
        // first execution does not count as a step.
        ++k;
        switch (s.kind) {
            case Step::Kind::start:
                ASSERT_TRUE(plugin->start());
                ASSERT_TRUE(core->start());
                started = true;
                break;
            case Step::Kind::enable:
                plugin->enable();
                core->enable();
                break;
            case Step::Kind::disable:
                plugin->disable();
                core->disable();
                break;
            case Step::Kind::stop:
                plugin->stop();
                core->stop();
                break;
            case Step::Kind::execute:
                // Set once and not cleared by a stop, so only a missing first start is supplied.
                // The steps enable, execute run as enable, start, execute, while start, stop,
                // execute runs as written.
                if (!started) {
                    ASSERT_TRUE(plugin->start());
                    ASSERT_TRUE(core->start());
                    started = true;
                }
                ASSERT_TRUE(plugin->execute(s.inputs))
                    << where << " step " << k << ": " << plugin->error();
                ASSERT_TRUE(core->execute(s.inputs))
                    << where << " step " << k << ": " << core->error();
                ASSERT_EQ(plugin->executions(), core->executions());
                // The text is compared first because a mismatch prints two readable lines. The
                // comparison of bits after it catches lists that differ under equal trace lines.
                ASSERT_EQ(traceLine(plugin->executions(), plugin->snapshot()),
                          traceLine(core->executions(), core->snapshot()))
                    << where << " step " << k;
                ASSERT_TRUE(sameBits(plugin->snapshot(), core->snapshot()))
                    << where << " step " << k << ": the same digest, other bits";
                ASSERT_EQ(plugin->sameEntries(), core->sameEntries()) << where << " step " << k;
                break;
        }
    }
}

TEST(Engines, PublishTheSameOnTheWorkedTimelines) {
    const std::vector<std::string> files = timelineFiles();
    ASSERT_FALSE(files.empty()) << "no timeline in " << TIMELINES;
    for (const std::string& f : files) expectSameInLockstep(readTimeline(f), f);
}

TEST(Engines, PublishTheSameOnSeededRandomTimelines) {
#ifdef __SANITIZE_ADDRESS__
    constexpr int kTimelines = 8;  // the host's allocations are unwound in full there
#else
    constexpr int kTimelines = 100;
#endif
    // The fixed seed makes a failure repeatable. One generator runs through all the timelines, so
    // timeline 7 depends on the draws made for 0 to 6 and cannot be produced alone from the seed.
    robust::Random r(0x5eed0e4e);
    for (int t = 0; t < kTimelines; ++t) {
        const Timeline steps = randomTimeline(r, 60);
        expectSameInLockstep(steps, "random timeline " + std::to_string(t));
        // A fatal assertion in expectSameInLockstep returns only from that function; without this
        // check the loop would go on to the remaining timelines.
        if (HasFatalFailure()) return;
    }
}

// The runs on top: every execution's trace line and the last list, and where
// a grow settles (a delay of 3 keeps regenerating until the values settle).
TEST(Engines, RunTheSameGrowsAndPlays) {
    struct Case {
        const char* name;
        uint64_t levels;
        Inputs inputs;
    };
    const Case cases[] = {
        {"default inputs, 8 levels", 8, {false, false, 0.5, 1.0, 3}},
        {"delay 3: regenerating until the values settle", 9, {false, false, 0.9, 3.0, 2}},
        {"no divisions", 13, {false, false, 0.5, 1.0, 0}},
        {"NaN aperture", 6, {false, false, std::nan(""), 1.0, 3}},
    };
    for (const Case& c : cases) {
        GrowPlan plan;
        plan.levels = c.levels;
        plan.inputs = c.inputs;
        std::vector<std::string> traces[2];
        RunResult results[2];
        for (int e = 0; e < 2; ++e) {
            std::vector<std::string>& trace = traces[e];
            results[e] = runGrow(
                plan,
                [&](uint64_t n, ListView s, bool, std::string*) {
                    // The list is turned into text during the callback, so no ListView is held
                    // after it returns.
                    trace.push_back(traceLine(n, s));
                    return true;
                },
                e == 0 ? EngineKind::plugin : EngineKind::core);
        }
        EXPECT_EQ(results[0].error, "") << c.name;
        EXPECT_EQ(results[1].error, "") << c.name;
        // Needed beside the equality below, which two runs that both stopped unsettled would also
        // pass.
        EXPECT_TRUE(results[0].settled) << c.name;
        EXPECT_EQ(results[0].settled, results[1].settled) << c.name;
        EXPECT_EQ(results[0].executions, results[1].executions) << c.name;
        EXPECT_EQ(traces[0], traces[1]) << c.name;
        EXPECT_TRUE(sameBits(results[0].last, results[1].last)) << c.name;
    }

    for (const std::string& f : timelineFiles()) {
        const Timeline steps = readTimeline(f);
        std::vector<std::string> traces[2];
        RunResult results[2];
        for (int e = 0; e < 2; ++e) {
            std::vector<std::string>& trace = traces[e];
            results[e] = runTimeline(
                steps,
                [&](uint64_t n, ListView s, bool, std::string*) {
                    trace.push_back(traceLine(n, s));
                    return true;
                },
                e == 0 ? EngineKind::plugin : EngineKind::core);
        }
        // Two empty traces would compare equal, so this shows that the callback was reached at
        // all.
        EXPECT_FALSE(traces[0].empty()) << f;
        EXPECT_EQ(traces[0], traces[1]) << f;
        EXPECT_TRUE(sameBits(results[0].last, results[1].last)) << f;
    }
}

TEST(Engines, CoreEngineRefusesAnExecutionBeforeTheFirstStart) {
    const auto core = makeEngine(EngineKind::core);
    EXPECT_FALSE(core->execute(Inputs{true, false, 0.5, 1.0, 3}));
    EXPECT_NE(core->error(), "");
    EXPECT_EQ(core->executions(), 0u);
    ASSERT_TRUE(core->start());
    // The same inputs as in the refused call, so the refusal came from the missing start and not
    // from them. The error must also be cleared by the success.
    EXPECT_TRUE(core->execute(Inputs{true, false, 0.5, 1.0, 3}));
    EXPECT_EQ(core->error(), "");
}

// The time line's parts are the whole of an execution: on a settled small
// tree, where the node does little, the host's setting of the ports and the
// execution's pool are most of it and must be counted too.
TEST(Engines, ThePlugInsTimesAddUpToItsExecutions) {
    using Clock = std::chrono::steady_clock;
    const auto plugin = makeEngine(EngineKind::plugin);
    ASSERT_TRUE(plugin->start());
    Inputs in{true, false, 0.5, 1, 3};
    double parts = 0, whole = 0;
    for (int k = 0; k < 20000; ++k) {
        // True for k = 0, 1 and 2 only; the other 19,997 executions add no level.
        in.addLevel = k < 3;
        const auto t0 = Clock::now();
        ASSERT_TRUE(plugin->execute(in)) << plugin->error();
        whole += std::chrono::duration<double>(Clock::now() - t0).count();
        // Covers the latest execution only, so it is read and summed on every pass, after the
        // clock has stopped.
        const TimeSpent t = plugin->lastTimes();
        parts += t.ports + t.node + t.hostForm + t.reading;
    }
    // only the clock readings and the calls between the parts are left out
    EXPECT_GT(parts, 0.9 * whole) << parts << " s of " << whole << " s";
    // The parts lie within the timed call, so a sum above the whole would mean that some time was
    // counted twice. For a whole of 2 s the sum must lie above 1.8 s and not exceed 2 s.
    EXPECT_LE(parts, whole);
}

TEST(Engines, KindIsParsedExactly) {
    struct Case {
        const char* text;
        bool ok;
        EngineKind kind;
    };
    const Case cases[] = {
        {"plugin", true, EngineKind::plugin},
        {"core", true, EngineKind::core},
        {"Core", false, {}},
        {"plug-in", false, {}},
        {"", false, {}},
        {"core ", false, {}},
    };
    for (const Case& c : cases) {
        // Starts as plugin, so it is the "core" case that shows the parser writes its result. For
        // refused texts the kind is not compared.
        EngineKind kind = EngineKind::plugin;
        std::string message;
        EXPECT_EQ(parseEngineKind(c.text, &kind, &message), c.ok) << "'" << c.text << "'";
        if (c.ok) {
            EXPECT_EQ(kind, c.kind) << c.text;
            EXPECT_STREQ(engineName(kind), c.text);
        } else {
            EXPECT_NE(message.find("plugin or core"), std::string::npos) << message;
        }
    }
}

}  // namespace
}  // namespace tarvelin::program
