// The stand-in host: one node, its hooks in order, one pool per hook.
#import "StandinHost.h"

#import "PortStore.h"

#include <cstdio>
#include <cstdlib>

// The context handed to every hook; it carries nothing a node of ours reads.
@interface TVStandinContext : NSObject <QCPlugInContext>
@end

@implementation TVStandinContext
@end

namespace {

[[noreturn]] void breach(const char* what, NSString* detail) {
    std::fprintf(stderr, "TVStandinHost: %s%s%s\n", what, detail != nil ? ": " : "",
                 detail != nil ? [detail UTF8String] : "");
    std::abort();
}

}  // namespace

@implementation TVStandinHost

- (instancetype)initWithPlugInClass:(Class)plugInClass {
    if (plugInClass == Nil || ![plugInClass isSubclassOfClass:[QCPlugIn class]])
        breach("not a plug-in class", plugInClass != Nil ? NSStringFromClass(plugInClass) : nil);
    if ((self = [super init]) != nil) {
        NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
        plugIn_ = [[plugInClass alloc] init];
        context_ = [[TVStandinContext alloc] init];
        [pool drain];
        if (plugIn_ == nil) breach("the plug-in's init returned nil", nil);
    }
    return self;
}

- (void)dealloc {
    NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
    [plugIn_ release];
    [context_ release];
    [pool drain];
    [super dealloc];
}

- (QCPlugIn*)plugIn {
    return plugIn_;
}

// Every hook runs between these two, in a pool of its own.
- (NSAutoreleasePool*)enterHook:(const char*)hook {
    if (inHook_)
        breach("a hook was called while another was running", [NSString stringWithUTF8String:hook]);
    inHook_ = YES;
    return [[NSAutoreleasePool alloc] init];
}

- (void)leaveHook:(NSAutoreleasePool*)pool {
    [pool drain];
    inHook_ = NO;
}

- (void)setInputValue:(id)value forKey:(NSString*)key {
    if (inHook_) breach("an input was set during a hook", key);
    NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];  // for the class's answer
    if (![key hasPrefix:@"input_"] || [[plugIn_ class] attributesForPropertyPortWithKey:key] == nil)
        breach("not an input port of the plug-in", key);
    [plugIn_ standinSetPortValue:value forKey:key];
    [pool drain];
}

- (BOOL)startExecution {
    NSAutoreleasePool* pool = [self enterHook:"startExecution:"];
    const BOOL ok = [plugIn_ startExecution:context_];
    started_ = YES;
    [self leaveHook:pool];
    return ok;
}

- (void)enableExecution {
    NSAutoreleasePool* pool = [self enterHook:"enableExecution:"];
    [plugIn_ enableExecution:context_];
    [self leaveHook:pool];
}

- (BOOL)executeAtTime:(double)time arguments:(NSDictionary*)arguments {
    if (!started_) breach("an execution before the first start", nil);
    NSAutoreleasePool* pool = [self enterHook:"execute:atTime:withArguments:"];
    const BOOL ok = [plugIn_ execute:context_ atTime:time withArguments:arguments];
    [self leaveHook:pool];
    return ok;
}

- (void)disableExecution {
    NSAutoreleasePool* pool = [self enterHook:"disableExecution:"];
    [plugIn_ disableExecution:context_];
    [self leaveHook:pool];
}

- (void)stopExecution {
    NSAutoreleasePool* pool = [self enterHook:"stopExecution:"];
    [plugIn_ stopExecution:context_];
    [self leaveHook:pool];
}

- (id)outputValueForKey:(NSString*)key {
    if (inHook_) breach("an output was read during a hook", key);
    if (![key hasPrefix:@"output_"]) breach("not an output port", key);
    return [plugIn_ standinPortValueForKey:key];
}

- (void)releaseOutputValueForKey:(NSString*)key {
    if (inHook_) breach("an output was released during a hook", key);
    if (![key hasPrefix:@"output_"]) breach("not an output port", key);
    [plugIn_ standinSetPortValue:nil forKey:key];
}

@end
