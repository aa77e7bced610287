// The stand-in host: drives one node as the host would, for the program and
// the tests where the host itself does not exist. Not product.
//
// Order it guarantees and asserts (a breach aborts with a message, so a
// driver's or a wrapper's bug shows at once):
// - the node is made with alloc/init and asked nothing before the first hook;
// - startExecution comes before the first execution; enable, disable, stop
//   and a further start may come at any point after that, as the node relies
//   on nothing more;
// - hooks run one at a time, and inputs are set only between hooks, on input
//   ports (input_*) that the class names in its port attributes;
// - every hook, each execution included, runs in an autorelease pool of its
//   own, so what the node autoreleases is gone when the hook returns; no
//   method of the host needs a pool of the caller's.
// What the node publishes on an output port stays retained by the host until
// the node publishes again or the host goes; outputValueForKey: returns it
// unretained, so retain it to keep it across the next execution.
// releaseOutputValueForKey: lets go of it earlier, as a host does once every
// consumer has read the value: then only the node holds what it shares.
#pragma once

#import <Quartz/Quartz.h>

// clang-format off
// Drives one node as the host would: hooks one at a time, start before the first execution,
// every execution in its own autorelease pool. Asserts the hook order (a wrapper bug shows in tests).
@interface TVStandinHost : NSObject {
@private
    QCPlugIn* plugIn_;
    id<QCPlugInContext> context_;
    BOOL started_;  // a start hook has run
    BOOL inHook_;   // a hook is running
}
- (instancetype)initWithPlugInClass:(Class)plugInClass;   // creates the node with alloc/init
- (QCPlugIn*)plugIn;                                       // the node (owned by the host)
- (void)setInputValue:(id)value forKey:(NSString*)key;     // NSNumber for BOOL/double/uint64 ports
- (BOOL)startExecution;
- (void)enableExecution;
- (BOOL)executeAtTime:(double)time arguments:(NSDictionary*)arguments;
- (void)disableExecution;
- (void)stopExecution;
- (id)outputValueForKey:(NSString*)key;                    // last value published on that output port
- (void)releaseOutputValueForKey:(NSString*)key;           // done with it: nil until the node publishes again
@end
// clang-format on
