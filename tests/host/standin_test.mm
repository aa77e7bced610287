// The stand-in host's own checks: a driver that breaks the order the node
// relies on stops at once, with a message that says what went wrong.
#include "HostFixture.h"

namespace hosttest {
namespace {

template <typename Breach>
void runAndBreach(Breach breach) {
    NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
    TVStandinHost* host = [[TVStandinHost alloc] initWithPlugInClass:[tarvelinPlugIn class]];
    breach(host);
    [host release];
    [pool drain];
}

TEST(StandinHostDeathTest, BreachesOfTheHookOrderAbort) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_DEATH(runAndBreach([](TVStandinHost* h) { [h executeAtTime:0.0 arguments:nil]; }),
                 "an execution before the first start");
    EXPECT_DEATH(runAndBreach([](TVStandinHost* h) {
                     [h setInputValue:[NSNumber numberWithBool:YES] forKey:@"input_addlevel"];
                 }),
                 "not an input port of the plug-in: input_addlevel");
    EXPECT_DEATH(runAndBreach([](TVStandinHost* h) { [h setInputValue:[NSArray array] forKey:@"output_struct"]; }),
                 "not an input port");
    EXPECT_DEATH(runAndBreach([](TVStandinHost* h) { [h outputValueForKey:@"input_delay"]; }), "not an output port");
    EXPECT_DEATH((void)[[TVStandinHost alloc] initWithPlugInClass:[NSObject class]], "not a plug-in class");
}

}  // namespace
}  // namespace hosttest
