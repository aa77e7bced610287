// Read-only access to what a node holds, for tests and tools that compare the
// published list with the generator's own state. Objective-C++ only.
#pragma once

#import "tarvelinPlugIn.h"

#include <tarvelin/core/tarvelinPlugIn.h>

@interface tarvelinPlugIn (Core)
// The node's generator; it lives as long as the node.
- (const tarvelin::tarvelinPlugIn&)core;
// The node's vertex list in host form (nil before the first start). It
// changes under the caller at the next start, execution or disable.
- (NSArray*)hostVertexList;
@end
