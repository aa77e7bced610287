// Read-only access to what a node holds, for tests and tools that compare the
// published list with the generator's own state, and to how long its host
// form took, for a host that reports where its time went. Objective-C++ only.
#pragma once

#import "tarvelinPlugIn.h"

#include <tarvelin/core/tarvelinPlugIn.h>

@interface tarvelinPlugIn (Core)
// The node's generator; it lives as long as the node.
- (const tarvelin::tarvelinPlugIn&)core;
// The node's vertex list in host form (nil before the first start). It
// changes under the caller at the next start, execution or disable.
- (NSArray*)hostVertexList;
// Seconds this node has spent on its host form since it was made: rebuilding
// and emptying the list, and the snapshots of it; for a host that reports
// where its time went.
- (double)hostFormSeconds;
@end
