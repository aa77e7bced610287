// The node as the host sees it: its description, its ports, and what the
// hooks publish, driven through the stand-in host.
#include "HostFixture.h"

#import <StandinRuntime.h>

#include <tarvelin/core/Ports.h>

#include <cmath>
#include <limits>
#include <string>

namespace hosttest {
namespace {

std::string str(NSString* s) {
    return s != nil ? std::string([s UTF8String]) : std::string("(nil)");
}

TEST(Description, ClassAttributes) {
    NSDictionary* a = [tarvelinPlugIn attributes];
    ASSERT_NE(a, nil);
    EXPECT_EQ([a count], 2u);
    EXPECT_EQ(str([a objectForKey:QCPlugInAttributeNameKey]), "tarvelin");
    EXPECT_EQ(str([a objectForKey:QCPlugInAttributeDescriptionKey]),
              "Oskvend - Tree structure implementation");
}

TEST(Description, ModesAndKeysOnEveryCall) {
    for (int call = 0; call < 3; ++call) {
        EXPECT_EQ([tarvelinPlugIn executionMode],
                  static_cast<QCPlugInExecutionMode>(kQCPlugInExecutionModeProvider));
        EXPECT_EQ([tarvelinPlugIn executionMode], 1u);
        EXPECT_EQ([tarvelinPlugIn timeMode], static_cast<QCPlugInTimeMode>(kQCPlugInTimeModeNone));
        EXPECT_EQ([tarvelinPlugIn timeMode], 0u);
        EXPECT_EQ([tarvelinPlugIn plugInKeys], nil);
    }
}

// The properties the binding declares are the core's port table's, each of
// its port's kind: the table cannot declare Objective-C properties itself.
TEST(Description, DeclaredPortsAreTheTables) {
    for (const tarvelin::Port& port : tarvelin::kPorts) {
        const std::string type = tarvelin::standin::portValueType([tarvelinPlugIn class], port.key);
        ASSERT_FALSE(type.empty()) << port.key << " is not declared";
        const char* kinds = "";
        switch (port.kind) {
            case tarvelin::PortKind::boolean:
                kinds = "cCB";
                break;  // BOOL
            case tarvelin::PortKind::real:
                kinds = "d";
                break;
            case tarvelin::PortKind::count:
                kinds = "Q";
                break;  // NSUInteger, 64 bits
            case tarvelin::PortKind::structure:
                kinds = "@";
                break;
        }
        EXPECT_NE(std::string(kinds).find(type[0]), std::string::npos) << port.key << ": " << type;
    }
}

TEST(Description, PortDisplayNames) {
    const struct {
        NSString* key;
        const char* name;  // nullptr: no port
    } cases[] = {
        {@"input_addLevel", "addLevel"},
        {@"input_removeLevel", "removeLevel"},
        {@"input_aperture", "aperture"},
        {@"input_delay", "growDelay"},
        {@"input_numDiv", "numDiv"},
        {@"output_struct", "vertices"},
        // a key equal by content but not the same object still matches
        {[NSString stringWithFormat:@"input_%@", @"delay"], "growDelay"},
        {[[@"output_struct" mutableCopy] autorelease], "vertices"},
        // display names, other letter case, near misses
        {@"addLevel", nullptr},
        {@"growDelay", nullptr},
        {@"vertices", nullptr},
        {@"Input_addLevel", nullptr},
        {@"input_addlevel", nullptr},
        {@"INPUT_NUMDIV", nullptr},
        {@"Output_struct", nullptr},
        {@"input_delay ", nullptr},
        {@"input_", nullptr},
        {@"input_delayx", nullptr},
        {@"", nullptr},
        {nil, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(str(c.key));
        NSDictionary* a = [tarvelinPlugIn attributesForPropertyPortWithKey:c.key];
        if (c.name == nullptr) {
            EXPECT_EQ(a, nil);
            continue;
        }
        ASSERT_NE(a, nil);
        EXPECT_EQ([a count], 1u);
        EXPECT_EQ(str([a objectForKey:QCPortAttributeNameKey]), c.name);
    }
}

TEST(Description, SerializedValuesPassThrough) {
    tarvelinPlugIn* node = [[tarvelinPlugIn alloc] init];
    NSArray* value = [NSArray arrayWithObject:@"v"];
    EXPECT_EQ([node serializedValueForKey:@"k"], nil);
    [node setSerializedValue:value forKey:@"k"];
    EXPECT_EQ([node serializedValueForKey:@"k"], value);  // the same object, unchanged
    EXPECT_EQ([node serializedValueForKey:@"K"], nil);
    [node setSerializedValue:@"w" forKey:@"k"];
    EXPECT_EQ(str([node serializedValueForKey:@"k"]), "w");
    [node release];
}

TEST(Description, SettingsViewController) {
    tarvelinPlugIn* node = [[tarvelinPlugIn alloc] init];
    QCPlugInViewController* vc = [node createViewController];
    ASSERT_NE(vc, nil);
    EXPECT_TRUE([vc isKindOfClass:[QCPlugInViewController class]]);
    EXPECT_EQ([vc plugIn], node);
    EXPECT_EQ(str([vc viewNibName]), "Settings");
    QCPlugInViewController* other = [node createViewController];
    EXPECT_NE(other, vc);  // a new one each time
    // the caller owns both: released here once each (the leak check sees a
    // missing or an extra reference)
    [other release];
    [vc release];
    [node release];
}

using Execution = HostTest;

TEST_F(Execution, FirstSnapshotAfterStartIsEmptyNotNil) {
    const Inputs cases[] = {
        {},                                                // nothing grows
        {.removeLevel = true, .delay = 0.9, .numDiv = 3},  // nothing to remove
        {.addLevel = true, .delay = 0.9, .numDiv = 3},     // the root alone has no segment
    };
    for (const Inputs& in : cases) {
        ASSERT_TRUE([host startExecution]);
        NSArray* out = execute(in);
        ASSERT_NE(out, nil);
        EXPECT_TRUE([out isKindOfClass:[NSArray class]]);
        EXPECT_FALSE([out isKindOfClass:[NSMutableArray class]]);
        EXPECT_EQ([out count], 0u);
    }
}

TEST_F(Execution, InputsUnsetReadAsZero) {
    // an execution with no port ever set: no level, an empty snapshot
    ASSERT_TRUE([host startExecution]);
    ASSERT_TRUE([host executeAtTime:0.0 arguments:nil]);
    NSArray* out = [host outputValueForKey:@"output_struct"];
    ASSERT_NE(out, nil);
    EXPECT_EQ([out count], 0u);
    EXPECT_EQ(core().currLevels, 0);
}

// Every execution feeds the core exactly what a direct frame step with the
// same values would get, and publishes its list bit for bit.
TEST_F(Execution, DrivesTheCoreAsDirectFrameSteps) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Inputs frames[] = {
        {.addLevel = true, .aperture = 0.5, .delay = 1.9, .numDiv = 3},
        {.addLevel = true, .aperture = 0.5, .delay = 1.9, .numDiv = 3},
        {.addLevel = true, .aperture = -2.25, .delay = 0.4, .numDiv = 0xffffffffffffffffull},
        {.addLevel = true, .aperture = 1e-3, .delay = 5.0, .numDiv = 2},
        {.addLevel = true, .aperture = 0.6, .delay = 0.9, .numDiv = 0x100000001ull},  // 3, not 1
        {.aperture = 0.7, .delay = 5.0, .numDiv = 1},
        {.removeLevel = true, .aperture = 0.7, .delay = 0.9, .numDiv = 3},
        {.addLevel = true, .removeLevel = true, .aperture = 3.0, .delay = 0.0, .numDiv = 3},
        {.removeLevel = true, .aperture = nan, .delay = 2.5, .numDiv = 3},
        {.aperture = 0.25, .delay = nan, .numDiv = 3},
        {.aperture = 0.25, .delay = 0.9, .numDiv = 3},
    };
    auto ref = std::make_unique<tarvelin::tarvelinPlugIn>();
    ref->resetTree();
    ASSERT_TRUE([host startExecution]);
    int n = 0;
    for (const Inputs& in : frames) {
        SCOPED_TRACE(++n);
        NSArray* out = execute(in);
        tarvelin::testsupport::stepCore(*ref, in);

        EXPECT_EQ(core().currLevels, ref->currLevels);
        EXPECT_EQ(core().prevLevels, ref->prevLevels);
        EXPECT_EQ(core().numDiv, ref->numDiv);
        EXPECT_EQ(bitsOf(core().curlx), bitsOf(ref->curlx));
        EXPECT_EQ(bitsOf(core().delay), bitsOf(ref->delay));
        for (int k = 0; k < tarvelin::tarvelinPlugIn::kLevelCount; ++k)
            EXPECT_EQ(bitsOf(core().growth[k]), bitsOf(ref->growth[k])) << "level " << k;
        EXPECT_EQ(core().regenerated(), ref->regenerated());
        EXPECT_TRUE(contents(out) == contents(ref->outputVertices))
            << [out count] << " published, " << ref->outputVertices.size() << " expected";
    }
    EXPECT_GT(ref->outputVertices.size(), 0u);  // the sequence did grow a tree
}

TEST_F(Execution, EntriesAreFloatsOfTheCoreVerticesAndOne) {
    NSArray* out = startAndGrow(6, {.addLevel = true, .aperture = 0.5, .delay = 0.9, .numDiv = 3});
    const tarvelin::tarvelinPlugIn& c = core();
    // 3 + 9 + 27 + 81 + 243 segments, two entries each
    ASSERT_EQ([out count], 2u * 363u);
    ASSERT_EQ(static_cast<std::size_t>(c.currIndex), [out count]);
    for (NSUInteger k = 0; k < [out count]; ++k) {
        SCOPED_TRACE(k);
        NSArray* entry = [out objectAtIndex:k];
        ASSERT_TRUE([entry isKindOfClass:[NSArray class]]);
        EXPECT_FALSE([entry isKindOfClass:[NSMutableArray class]]);
        ASSERT_EQ([entry count], 4u);
        for (NSUInteger m = 0; m < 4; ++m) {
            NSNumber* num = [entry objectAtIndex:m];
            ASSERT_TRUE([num isKindOfClass:[NSNumber class]]);
            EXPECT_STREQ([num objCType], @encode(float));  // made from the float, not widened
        }
        const Vertex& v = c.pos[static_cast<std::size_t>(c.i[k])];
        EXPECT_EQ(bitsOf([[entry objectAtIndex:0] floatValue]), bitsOf(v.x));
        EXPECT_EQ(bitsOf([[entry objectAtIndex:1] floatValue]), bitsOf(v.y));
        EXPECT_EQ(bitsOf([[entry objectAtIndex:2] floatValue]), bitsOf(v.z));
        EXPECT_EQ(bitsOf([[entry objectAtIndex:3] floatValue]), bitsOf(1.0f));
    }
}

TEST_F(Execution, WithoutRegenerationTheSameEntriesArePublishedAgain) {
    NSArray* first = [[startAndGrow(3) retain] autorelease];
    ASSERT_EQ([first count], 12u);
    ASSERT_TRUE(core().regenerated());
    for (int again = 0; again < 2; ++again) {
        NSArray* next = execute(kHold);
        ASSERT_FALSE(core().regenerated());
        ASSERT_NE(next, first);  // a new snapshot on every execution
        ASSERT_EQ([next count], [first count]);
        for (NSUInteger k = 0; k < [first count]; ++k)
            EXPECT_EQ([next objectAtIndex:k], [first objectAtIndex:k])
                << "entry " << k << " made anew";
    }
    // a regeneration makes every entry anew; the old snapshot keeps its own
    const std::vector<EntryBits> before = contents(first);
    NSArray* grown = execute(kGrow);
    ASSERT_TRUE(core().regenerated());
    ASSERT_EQ([grown count], 28u);
    for (NSUInteger k = 0; k < [first count]; ++k)
        EXPECT_NE([grown objectAtIndex:k], [first objectAtIndex:k]);
    EXPECT_TRUE(contents(first) == before);
}

TEST_F(Execution, PublishedSnapshotIsNotTheLiveList) {
    NSArray* grown = [[startAndGrow(3) retain] autorelease];
    const std::vector<EntryBits> before = contents(grown);
    ASSERT_NE(grown, [node() hostVertexList]);
    [host disableExecution];
    EXPECT_EQ([[node() hostVertexList] count], 0u);
    EXPECT_TRUE(contents(grown) == before);  // what the host holds is left alone
}

TEST_F(Execution, DisableEmptiesTheListAndKeepsTheTree) {
    // delay 1.9: the newest level is still easing when disabled
    const Inputs grow{.addLevel = true, .aperture = 0.8, .delay = 1.9, .numDiv = 3};
    const Inputs hold{.aperture = 0.8, .delay = 1.9, .numDiv = 3};
    startAndGrow(4, grow);
    const tarvelin::tarvelinPlugIn& c = core();
    const int32_t levels = c.currLevels, prev = c.prevLevels, pos = c.currPos, index = c.currIndex;
    std::array<uint32_t, 13> growth;
    for (int k = 0; k < 13; ++k) growth[k] = bitsOf(c.growth[k]);

    [host disableExecution];
    EXPECT_EQ([[node() hostVertexList] count], 0u);
    EXPECT_EQ(c.currLevels, levels);
    EXPECT_EQ(c.prevLevels, prev);
    EXPECT_EQ(c.currPos, pos);
    EXPECT_EQ(c.currIndex, index);
    for (int k = 0; k < 13; ++k) EXPECT_EQ(bitsOf(c.growth[k]), growth[k]) << "level " << k;

    // still easing: the next execution regenerates the whole tree from where it stood
    NSArray* out = execute(hold);
    EXPECT_TRUE(c.regenerated());
    EXPECT_EQ(c.currLevels, levels);
    EXPECT_EQ([out count], 2u * (3 + 9 + 27));
    EXPECT_TRUE(contents(out) == contents(c.outputVertices));
}

TEST_F(Execution, DisableOfASettledTreePublishesEmptyUntilItGrows) {
    startAndGrow(3);
    ASSERT_EQ([execute(kHold) count], 12u);
    for (bool enableBetween : {false, true}) {
        SCOPED_TRACE(enableBetween);
        [host disableExecution];
        if (enableBetween) [host enableExecution];
        NSArray* out = execute(kHold);
        ASSERT_NE(out, nil);
        EXPECT_EQ([out count], 0u);
        EXPECT_FALSE(core().regenerated());
    }
    // the levels go on from three
    NSArray* out = execute(kGrow);
    EXPECT_EQ(core().currLevels, 4);
    EXPECT_EQ([out count], 28u);
}

// Two nodes fed the same inputs publish the same lists, whatever else the
// host does between executions that should change nothing.
struct Variation {
    const char* name;
    bool enableAndStop;  // enable before and stop after every execution
    bool oddTimes;       // the times of the table below instead of 0, 1, 2, ...
    bool arguments;      // a non-empty arguments dictionary
};

// named, so that gtest prints no padding bytes
void PrintTo(const Variation& v, std::ostream* os) { *os << v.name; }

class SameSequence : public testing::TestWithParam<Variation> {};

TEST_P(SameSequence, PublishesWhatAPlainRunPublishes) {
    const Variation v = GetParam();
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Inputs grow3{.addLevel = true, .aperture = 0.3, .delay = 2.9, .numDiv = 3};
    const Inputs hold3{.aperture = 0.3, .delay = 2.9, .numDiv = 3};
    const Inputs remove3{.removeLevel = true, .aperture = 0.3, .delay = 0.9, .numDiv = 3};
    const struct {
        Inputs in;
        double oddTime;  // times that jump, go back, are not finite
    } frames[] = {
        {kGrow, 0.0}, {kGrow, -1e9}, {kGrow, 1e300},  {kHold, inf},   {kHold, nan},
        {grow3, 3.0}, {hold3, 3.0},  {remove3, -0.0}, {remove3, 7.5}, {kHold, 1.0},
    };
    NSDictionary* args = [NSDictionary dictionaryWithObjectsAndKeys:@"1", @"frame", nil];

    TVStandinHost* plain =
        [[[TVStandinHost alloc] initWithPlugInClass:[tarvelinPlugIn class]] autorelease];
    TVStandinHost* varied =
        [[[TVStandinHost alloc] initWithPlugInClass:[tarvelinPlugIn class]] autorelease];
    ASSERT_TRUE([plain startExecution]);
    ASSERT_TRUE([varied startExecution]);
    for (std::size_t k = 0; k < std::size(frames); ++k) {
        SCOPED_TRACE(k);
        setInputs(plain, frames[k].in);
        setInputs(varied, frames[k].in);
        ASSERT_TRUE([plain executeAtTime:static_cast<double>(k) arguments:nil]);
        if (v.enableAndStop) [varied enableExecution];
        ASSERT_TRUE([varied executeAtTime:v.oddTimes ? frames[k].oddTime : static_cast<double>(k)
                                arguments:v.arguments ? args : nil]);
        if (v.enableAndStop) [varied stopExecution];
        const std::vector<EntryBits> expected =
            contents([plain outputValueForKey:@"output_struct"]);
        EXPECT_TRUE(contents([varied outputValueForKey:@"output_struct"]) == expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Hooks, SameSequence,
                         testing::Values(Variation{"enableAndStop", true, false, false},
                                         Variation{"times", false, true, false},
                                         Variation{"arguments", false, false, true},
                                         Variation{"all", true, true, true}),
                         [](const testing::TestParamInfo<Variation>& info) {
                             return info.param.name;
                         });

TEST_F(Execution, SecondStartGivesANewEmptyListAndAResetTree) {
    NSArray* grown = [[startAndGrow(4) retain] autorelease];
    const std::vector<EntryBits> before = contents(grown);
    NSArray* oldList = [[[node() hostVertexList] retain] autorelease];
    for (bool stopFirst : {true, false}) {
        SCOPED_TRACE(stopFirst);
        if (stopFirst) [host stopExecution];
        ASSERT_TRUE([host startExecution]);
        NSArray* list = [node() hostVertexList];
        ASSERT_NE(list, nil);
        EXPECT_NE(list, oldList);
        EXPECT_EQ([list count], 0u);
        const tarvelin::tarvelinPlugIn& c = core();
        EXPECT_EQ(c.currLevels, 0);
        EXPECT_EQ(c.prevLevels, 0);
        EXPECT_EQ(c.currIndex, 0);
        for (float g : c.growth) EXPECT_EQ(g, 0.0f);
        EXPECT_EQ([execute(kHold) count], 0u);
        EXPECT_EQ([execute(kGrow) count], 0u);  // the root alone again
        EXPECT_EQ([execute(kGrow) count], 4u);
        oldList = [[[node() hostVertexList] retain] autorelease];
    }
    EXPECT_TRUE(contents(grown) == before);
}

// Many runs of every hook, then the node's end: the leak check watches this.
TEST_F(Execution, RepeatedRunsThenTeardown) {
    for (int run = 0; run < 12; ++run) {
        SCOPED_TRACE(run);
        ASSERT_TRUE([host startExecution]);
        [host enableExecution];
        EXPECT_EQ([execute(kHold) count], 0u);
        for (int k = 0; k < 3 + run % 3; ++k) execute(kGrow);
        const std::size_t expected = run % 3 == 0 ? 12u : run % 3 == 1 ? 28u : 60u;
        EXPECT_EQ([execute(kHold) count], expected);
        [host disableExecution];
        EXPECT_EQ([execute(kHold) count], 0u);
        [host enableExecution];
        execute({.removeLevel = true, .delay = 0.9, .numDiv = 2});
        [host disableExecution];
        [host stopExecution];
    }
}

// The host form's time is each node's own: one node's rebuilds are not
// counted in another's, and a node that never executed has spent none.
TEST_F(Execution, HostFormTimeIsTheNodesOwn) {
    TVStandinHost* other = [[TVStandinHost alloc] initWithPlugInClass:[tarvelinPlugIn class]];
    tarvelinPlugIn* otherNode = static_cast<tarvelinPlugIn*>([other plugIn]);
    ASSERT_TRUE([other startExecution]);
    EXPECT_EQ([node() hostFormSeconds], 0.0);
    startAndGrow(8);  // 255 segments at two divisions, rebuilt each level
    const double grown = [node() hostFormSeconds];
    EXPECT_GT(grown, 0.0);
    EXPECT_EQ([otherNode hostFormSeconds], 0.0);
    setInputs(other, kGrow);
    ASSERT_TRUE([other executeAtTime:0.0 arguments:nil]);
    EXPECT_GT([otherNode hostFormSeconds], 0.0);
    EXPECT_EQ([node() hostFormSeconds], grown);
    [other release];
}

}  // namespace
}  // namespace hosttest
