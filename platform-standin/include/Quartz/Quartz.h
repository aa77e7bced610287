// Stand-in for the host's plug-in interface, so that a node's source that
// imports <Quartz/Quartz.h> builds and runs where the host does not exist.
// Not product: it carries only what a node of this project calls and relies on.
//
// What a plug-in may rely on:
// - `init` of QCPlugIn sets up an empty port store and an empty store of
//   serialized values; `dealloc` releases both and every value in them.
// - A port is a property named input_* or output_*, declared and marked
//   @dynamic. Its accessor is added at its first call from the selector's type:
//   getters for BOOL, double, unsigned 64-bit integer and object ports, and the
//   setter set<Output_...>: for object outputs. An input the host never set
//   reads NO, 0 or nil. A port of another type, or a write to an input,
//   aborts with a message at its first call.
// - Assigning an output retains the value in the port store until the next
//   assignment or the plug-in's end; the plug-in need keep no reference.
// - serializedValueForKey: returns what setSerializedValue:forKey: stored
//   under that key, the same object, or nil.
// - The host (StandinHost.h) asks the class operations of the class and sends
//   the hooks one at a time; the base class supplies none of them.
#pragma once

#import <Foundation/Foundation.h>

#ifdef __cplusplus
#define TV_STANDIN_EXTERN extern "C"
#else
#define TV_STANDIN_EXTERN extern
#endif

// How the host schedules a node; only the modes a node of ours returns.
typedef NSUInteger QCPlugInExecutionMode;
enum {
    kQCPlugInExecutionModeProvider = 1,  // executed when its output is needed
};

// How a node's result depends on the host's time.
typedef NSUInteger QCPlugInTimeMode;
enum {
    kQCPlugInTimeModeNone = 0,  // not at all
};

// Keys of the class attributes and of a port's attributes.
TV_STANDIN_EXTERN NSString* const QCPlugInAttributeNameKey;
TV_STANDIN_EXTERN NSString* const QCPlugInAttributeDescriptionKey;
TV_STANDIN_EXTERN NSString* const QCPortAttributeNameKey;

// The execution context the host hands to every hook. A node of ours reads
// nothing of it.
@protocol QCPlugInContext <NSObject>
@end

@class QCPlugInViewController;

@interface QCPlugIn : NSObject {
@private
    NSMutableDictionary* ports_;       // port key -> current value
    NSMutableDictionary* serialized_;  // key -> value as given
}
- (instancetype)init;
- (void)dealloc;
- (void)finalize;
- (id)serializedValueForKey:(NSString*)key;
- (void)setSerializedValue:(id)serializedValue forKey:(NSString*)key;
@end

// What the host asks of a plug-in class and sends to a node. A plug-in
// implements all of them; the base class has no defaults, so one that is
// missing fails loudly at its first call.
@interface QCPlugIn (PlugInInterface)
+ (NSDictionary*)attributes;
+ (NSDictionary*)attributesForPropertyPortWithKey:(NSString*)key;  // nil: no such port
+ (QCPlugInExecutionMode)executionMode;
+ (QCPlugInTimeMode)timeMode;
+ (NSArray*)plugInKeys;
- (QCPlugInViewController*)createViewController;  // the caller owns the result

- (BOOL)startExecution:(id<QCPlugInContext>)context;
- (void)enableExecution:(id<QCPlugInContext>)context;
- (BOOL)execute:(id<QCPlugInContext>)context
           atTime:(NSTimeInterval)time
    withArguments:(NSDictionary*)arguments;
- (void)disableExecution:(id<QCPlugInContext>)context;
- (void)stopExecution:(id<QCPlugInContext>)context;
@end

// A node's settings view: here only the node and the name of the interface
// file it would be loaded from (there is no view system to load it into).
@interface QCPlugInViewController : NSObject {
@private
    QCPlugIn* plugIn_;
    NSString* viewNibName_;
}
// Keeps the node (retained) and the file name (copied).
- (instancetype)initWithPlugIn:(QCPlugIn*)plugIn viewNibName:(NSString*)name;
- (QCPlugIn*)plugIn;
- (NSString*)viewNibName;
@end
