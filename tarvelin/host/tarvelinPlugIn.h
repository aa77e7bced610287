// tarvelinPlugIn — the tree node as the host sees it.
//
// Two classes bear this name. This one is the Objective-C class that the host
// loads (global, no namespace); the generator each node owns is the C++ class
// tarvelin::tarvelinPlugIn of tarvelin/core/tarvelinPlugIn.h (TVCoreRef
// below), always written with its namespace.
//
// Describes the patch and its six ports to the host and translates between the
// host and the generator core (tarvelin/core/tarvelinPlugIn.h); it holds no
// tree logic of its own, and what each hook does to the published list is the
// core's PublishedList (tarvelin/core/PublishedList.h).
//
// What the node relies on from the host: startExecution: comes before the
// first execute:atTime:withArguments:; the class operations and the hooks of
// one node are called one at a time; reading an input port during an
// execution gives its current value; assigning output_struct publishes.
//
// What the host gets:
// - startExecution: resets the tree and makes a new, empty vertex list.
// - Every execution runs one frame step and publishes on output_struct a new
//   immutable NSArray that shares the list's entries (empty, never nil). The
//   entries are made anew only when the frame regenerated the tree: each an
//   immutable NSArray of four float NSNumbers x, y, z, 1.0. Neither a snapshot
//   nor an entry changes after it is published.
// - disableExecution: empties the list and leaves the tree as it is;
//   enableExecution: and stopExecution: do nothing. Time and arguments are
//   not read; start and execute always return YES.
#pragma once

#import <Quartz/Quartz.h>

#ifdef __cplusplus
namespace tarvelin {
class tarvelinPlugIn;
class PublishedList;
}
typedef tarvelin::tarvelinPlugIn* TVCoreRef;
typedef tarvelin::PublishedList* TVPublishedRef;
#else
typedef void* TVCoreRef;  // same layout, opaque to Objective-C
typedef void* TVPublishedRef;
#endif

@interface tarvelinPlugIn : QCPlugIn {
@private
    TVCoreRef core;                  // the generator, one per node, made in init
    TVPublishedRef published;        // the rules of what the node publishes, over core
    NSMutableArray* outputVertices;  // host form of the vertex list, from the first start on
    double hostFormTime;             // seconds spent on outputVertices, see (Core)
}

// Ports: declared here, accessors supplied by the base class.
@property(assign) BOOL input_addLevel;
@property(assign) BOOL input_removeLevel;
@property(assign) double input_aperture;  // radians
@property(assign) double input_delay;
@property(assign) NSUInteger input_numDiv;
@property(assign) NSArray* output_struct;

@end

@interface tarvelinPlugIn (Execution)
- (BOOL)startExecution:(id<QCPlugInContext>)context;
- (void)enableExecution:(id<QCPlugInContext>)context;
- (BOOL)execute:(id<QCPlugInContext>)context
           atTime:(NSTimeInterval)time
    withArguments:(NSDictionary*)arguments;
- (void)disableExecution:(id<QCPlugInContext>)context;
- (void)stopExecution:(id<QCPlugInContext>)context;
@end
