// The stand-in's own checks: a driver or a node that breaks what the other
// side relies on stops at once, with a message that says what went wrong.
#include "HostFixture.h"

// A node that calls its own host from inside a hook: a hook, or an input.
@interface TVReentrantPlugIn : QCPlugIn
@end

// Ports of types the host does not carry, and a node that writes its input.
@interface TVBadPortsPlugIn : QCPlugIn
@property(assign) float input_level;
@property(assign) double input_delay;
@end

namespace {
TVStandinHost* gReentrantHost = nil;
bool gSetsAnInput = false;  // else it sends a hook
}

@implementation TVReentrantPlugIn
- (BOOL)startExecution:(id<QCPlugInContext>)context {
    (void)context;
    if (gSetsAnInput)
        [gReentrantHost setInputValue:[NSNumber numberWithDouble:1.0] forKey:@"input_delay"];
    else
        [gReentrantHost stopExecution];
    return YES;
}
@end

@implementation TVBadPortsPlugIn
@dynamic input_level, input_delay;
- (BOOL)startExecution:(id<QCPlugInContext>)context {
    (void)context;
    return YES;
}
- (BOOL)execute:(id<QCPlugInContext>)context
           atTime:(NSTimeInterval)time
    withArguments:(NSDictionary*)arguments {
    (void)context;
    (void)arguments;
    if (time == 1.0) (void)self.input_level;
    if (time == 2.0) self.input_delay = 1.0;
    return YES;
}
@end

namespace hosttest {
namespace {

template <typename Breach>
void runAndBreach(Class plugInClass, Breach breach) {
    NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
    TVStandinHost* host = [[TVStandinHost alloc] initWithPlugInClass:plugInClass];
    breach(host);
    [host release];
    [pool drain];
}

TEST(StandinHostDeathTest, DriverBreachesAbort) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    Class node = [tarvelinPlugIn class];
    EXPECT_DEATH(runAndBreach(node, [](TVStandinHost* h) { [h executeAtTime:0.0 arguments:nil]; }),
                 "an execution before the first start");
    EXPECT_DEATH(runAndBreach(node,
                              [](TVStandinHost* h) {
                                  [h enableExecution];  // an enable is no start
                                  [h executeAtTime:0.0 arguments:nil];
                              }),
                 "an execution before the first start");
    EXPECT_DEATH(runAndBreach(node,
                              [](TVStandinHost* h) {
                                  [h setInputValue:[NSNumber numberWithBool:YES]
                                            forKey:@"input_addlevel"];
                              }),
                 "not an input port of the plug-in: input_addlevel");
    EXPECT_DEATH(runAndBreach(node,
                              [](TVStandinHost* h) {
                                  [h setInputValue:[NSArray array] forKey:@"output_struct"];
                              }),
                 "not an input port");
    EXPECT_DEATH(runAndBreach(node, [](TVStandinHost* h) { [h outputValueForKey:@"input_delay"]; }),
                 "not an output port");
    EXPECT_DEATH((void)[[TVStandinHost alloc] initWithPlugInClass:[NSObject class]],
                 "not a plug-in class");
}

TEST(StandinHostDeathTest, NodeBreachesAbort) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_DEATH(runAndBreach([TVReentrantPlugIn class],
                              [](TVStandinHost* h) {
                                  gReentrantHost = h;
                                  [h startExecution];
                              }),
                 "a hook was called while another was running: stopExecution:");
    EXPECT_DEATH(runAndBreach([TVReentrantPlugIn class],
                              [](TVStandinHost* h) {
                                  gReentrantHost = h;
                                  gSetsAnInput = true;
                                  [h startExecution];
                              }),
                 "an input was set during a hook: input_delay");
    EXPECT_DEATH(runAndBreach([TVBadPortsPlugIn class],
                              [](TVStandinHost* h) {
                                  [h startExecution];
                                  [h executeAtTime:1.0 arguments:nil];
                              }),
                 "port of a type the host does not carry: input_level");
    EXPECT_DEATH(runAndBreach([TVBadPortsPlugIn class],
                              [](TVStandinHost* h) {
                                  [h startExecution];
                                  [h executeAtTime:2.0 arguments:nil];
                              }),
                 "a node cannot write an input port: setInput_delay:");
}

}  // namespace
}  // namespace hosttest
