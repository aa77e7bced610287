// The host's side of a node's port store: how the stand-in host sets inputs
// and reads what the node published. Not for plug-ins.
#pragma once

#import <Quartz/Quartz.h>

@interface QCPlugIn (StandinPortStore)
// Retains value under key (nil removes it).
- (void)standinSetPortValue:(id)value forKey:(NSString*)key;
// The stored value, owned by the store, or nil.
- (id)standinPortValueForKey:(NSString*)key;
@end
