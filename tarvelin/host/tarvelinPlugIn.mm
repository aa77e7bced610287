// The binding: class operations, port declarations and the execution hooks,
// each a few lines over the core and the host form.
#import "tarvelinPlugIn.h"

#import "HostForm.h"
#import "tarvelinPlugIn+Core.h"

#include <tarvelin/core/Ports.h>
#include <tarvelin/core/PublishedList.h>
#include <tarvelin/core/tarvelinPlugIn.h>

#include <chrono>
#include <cstdint>
#include <new>

static_assert(sizeof(NSUInteger) == sizeof(uint64_t), "the numDiv port is unsigned 64-bit");

namespace {

// Adds the seconds from its making to its end to *into (hostFormSeconds).
class Timed {
public:
    explicit Timed(double* into) : into_(into), t0_(std::chrono::steady_clock::now()) {}
    ~Timed() {
        *into_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0_).count();
    }
    Timed(const Timed&) = delete;
    Timed& operator=(const Timed&) = delete;

private:
    double* into_;
    std::chrono::steady_clock::time_point t0_;
};

// The host list follows a change of the published list, timed unless there
// was none.
void follow(NSMutableArray* list, tarvelin::PublishedList::Change change,
            const tarvelin::PublishedList& published, double* spent) {
    if (change == tarvelin::PublishedList::Change::kept) return;
    const Timed timed(spent);
    tarvelin::host::followList(list, change, published);
}

}  // namespace

@implementation tarvelinPlugIn

@dynamic input_addLevel, input_removeLevel, input_aperture, input_delay, input_numDiv,
    output_struct;

+ (NSDictionary*)attributes {
    return [NSDictionary dictionaryWithObjectsAndKeys:@"tarvelin", QCPlugInAttributeNameKey,
                                                      @"Oskvend - Tree structure implementation",
                                                      QCPlugInAttributeDescriptionKey, nil];
}

+ (NSDictionary*)attributesForPropertyPortWithKey:(NSString*)key {
    // exact, case-sensitive; a nil key answers NO and so names no port
    for (const tarvelin::Port& port : tarvelin::kPorts) {
        if ([key isEqualToString:[NSString stringWithUTF8String:port.key]])
            return [NSDictionary
                dictionaryWithObjectsAndKeys:[NSString stringWithUTF8String:port.displayName],
                                             QCPortAttributeNameKey, nil];
    }
    return nil;
}

+ (QCPlugInExecutionMode)executionMode {
    return kQCPlugInExecutionModeProvider;
}

+ (QCPlugInTimeMode)timeMode {
    return kQCPlugInTimeModeNone;
}

+ (NSArray*)plugInKeys {
    return nil;  // no internal settings
}

// The generator is made here, once: its stores are allocated with it and
// never again, so the start hook only resets it.
- (instancetype)init {
    if ((self = [super init]) != nil) {
        core = new (std::nothrow) tarvelin::tarvelinPlugIn();
        if (core != nullptr) published = new (std::nothrow) tarvelin::PublishedList(*core);
        if (published == nullptr) {
            [self release];
            return nil;
        }
    }
    return self;
}

// The node owns the list and the generator; reference counting frees neither
// unless the node releases them here.
- (void)dealloc {
    [outputVertices release];
    delete published;
    delete core;
    [super dealloc];
}

// Under a collector the list is collected, the generator is not.
- (void)finalize {
    delete published;
    published = nullptr;
    delete core;
    core = nullptr;
    [super finalize];
}

- (id)serializedValueForKey:(NSString*)key {
    return [super serializedValueForKey:key];
}

- (void)setSerializedValue:(id)serializedValue forKey:(NSString*)key {
    [super setSerializedValue:serializedValue forKey:key];
}

- (QCPlugInViewController*)createViewController {
    return [[QCPlugInViewController alloc] initWithPlugIn:self viewNibName:@"Settings"];
}

@end

@implementation tarvelinPlugIn (Execution)

- (BOOL)startExecution:(id<QCPlugInContext>)context {
    (void)context;
    published->start();  // the published list is empty: a new host list
    [outputVertices release];
    outputVertices = [[NSMutableArray alloc] init];
    return YES;
}

- (void)enableExecution:(id<QCPlugInContext>)context {
    (void)context;
    follow(outputVertices, published->enable(), *published, &hostFormTime);
}

- (BOOL)execute:(id<QCPlugInContext>)context
           atTime:(NSTimeInterval)time
    withArguments:(NSDictionary*)arguments {
    (void)time;
    (void)arguments;
    tarvelin::tarvelinPlugIn& node = *core;
    // in the order the frame step samples them
    node.input_addLevel = self.input_addLevel;
    node.input_removeLevel = self.input_removeLevel;
    node.input_delay = self.input_delay;
    node.input_numDiv = self.input_numDiv;
    node.input_aperture = self.input_aperture;
    // keeps the entries when nothing grew
    follow(outputVertices, published->execute(context), *published, &hostFormTime);
    NSArray* snapshot;
    {
        const Timed timed(&hostFormTime);
        snapshot = tarvelin::host::makeSnapshot(outputVertices);
    }
    self.output_struct = snapshot;
    return YES;
}

- (void)disableExecution:(id<QCPlugInContext>)context {
    (void)context;
    follow(outputVertices, published->disable(), *published, &hostFormTime);
}

- (void)stopExecution:(id<QCPlugInContext>)context {
    (void)context;
    follow(outputVertices, published->stop(), *published, &hostFormTime);
}

@end

@implementation tarvelinPlugIn (Core)

- (const tarvelin::tarvelinPlugIn&)core {
    return *core;
}

- (NSArray*)hostVertexList {
    return outputVertices;
}

- (double)hostFormSeconds {
    return hostFormTime;
}

@end
