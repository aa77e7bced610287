// Entries made with the autoreleased constructors, in pools of their own that
// are drained every kEntriesPerPool entries: on GNUstep numberWithFloat: is
// much cheaper than alloc/initWithFloat:, and the pools keep what waits for a
// drain to a few thousand objects instead of five per entry of the list.
#import "HostForm.h"

namespace tarvelin::host {
namespace {
constexpr std::size_t kEntriesPerPool = 1024;
}

void rebuildHostList(NSMutableArray* list, const VertexList& entries) {
    [list removeAllObjects];
    const std::size_t n = entries.size();
    for (std::size_t first = 0; first < n; first += kEntriesPerPool) {
        NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
        const std::size_t last = n - first < kEntriesPerPool ? n : first + kEntriesPerPool;
        for (std::size_t k = first; k < last; ++k) {
            const Entry& e = entries[k];
            // w is 1 whatever the store holds
            [list addObject:[NSArray arrayWithObjects:[NSNumber numberWithFloat:e.x],
                                                      [NSNumber numberWithFloat:e.y],
                                                      [NSNumber numberWithFloat:e.z],
                                                      [NSNumber numberWithFloat:1.0f], nil]];
        }
        [pool drain];
    }
}

NSArray* makeSnapshot(NSArray* list) {
    return list != nil ? [NSArray arrayWithArray:list] : [NSArray array];
}

}  // namespace tarvelin::host
