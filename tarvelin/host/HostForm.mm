// Entries made with alloc/init and released once the list holds them: the
// same objects as the autoreleased constructors give, without a pool that
// grows by five objects per entry during a rebuild.
#import "HostForm.h"

namespace tarvelin::host {

void rebuildHostList(NSMutableArray* list, const VertexList& entries) {
    [list removeAllObjects];
    for (const Entry& e : entries) {
        NSNumber* numbers[4] = {
            [[NSNumber alloc] initWithFloat:e.x], [[NSNumber alloc] initWithFloat:e.y],
            [[NSNumber alloc] initWithFloat:e.z],
            [[NSNumber alloc] initWithFloat:1.0f],  // w is 1 whatever the store holds
        };
        NSArray* entry = [[NSArray alloc] initWithObjects:numbers count:4];
        for (NSNumber* n : numbers) [n release];
        [list addObject:entry];
        [entry release];
    }
}

NSArray* makeSnapshot(NSArray* list) {
    return list != nil ? [NSArray arrayWithArray:list] : [NSArray array];
}

}  // namespace tarvelin::host
