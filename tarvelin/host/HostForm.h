// The host form of the vertex list, apart from the hooks so that it can be
// timed alone. Objective-C++ only.
//
// - rebuildHostList empties list, then appends one entry per core entry, in
//   order: an immutable NSArray of four NSNumbers holding the floats x, y, z
//   (never widened) and 1.0. The list owns the entries; nothing is left in
//   the autorelease pool.
// - makeSnapshot returns a new immutable NSArray (autoreleased) that shares
//   list's entries in list order; empty, never nil, when the list is empty.
#pragma once

#import <Foundation/Foundation.h>

#include <tarvelin/core/Types.h>

namespace tarvelin::host {

void rebuildHostList(NSMutableArray* list, const VertexList& entries);

NSArray* makeSnapshot(NSArray* list);

}  // namespace tarvelin::host
