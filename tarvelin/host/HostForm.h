// The host form of the vertex list, apart from the hooks so that it can be
// timed alone. Objective-C++ only.
//
// - rebuildHostList empties list, then appends one entry per core entry, in
//   order: an immutable NSArray of four NSNumbers holding the floats x, y, z
//   (never widened) and 1.0. The list owns the entries; nothing is left in
//   the autorelease pool.
// - followList brings list in line with a change of the published list:
//   kept leaves it, emptied empties it, refilled rebuilds it from published.
// - makeSnapshot returns a new immutable NSArray (autoreleased) that shares
//   list's entries in list order; empty, never nil, when the list is empty.
// The node times its calls of these (tarvelinPlugIn+Core.h's hostFormSeconds).
#pragma once

#import <Foundation/Foundation.h>

#include <tarvelin/core/PublishedList.h>
#include <tarvelin/core/Types.h>

#include <cstddef>

namespace tarvelin::host {

void rebuildHostList(NSMutableArray* list, const Entry* entries, std::size_t count);
inline void rebuildHostList(NSMutableArray* list, const VertexList& entries) {
    rebuildHostList(list, entries.data(), entries.size());
}

void followList(NSMutableArray* list, PublishedList::Change change, const PublishedList& published);

NSArray* makeSnapshot(NSArray* list);

}  // namespace tarvelin::host
