// Entries made with the autoreleased constructors, in pools of their own that
// are drained every kEntriesPerPool entries: on GNUstep numberWithFloat: is
// much cheaper than alloc/initWithFloat:, and the pools keep what waits for a
// drain to a few thousand objects instead of five per entry of the list.
#import "HostForm.h"

#include <chrono>

namespace tarvelin::host {
namespace {

constexpr std::size_t kEntriesPerPool = 1024;

double spent = 0.0;  // hostFormSeconds

// Adds the time from its making to its end to `spent`.
class Timed {
public:
    Timed() : t0_(std::chrono::steady_clock::now()) {}
    ~Timed() {
        spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0_).count();
    }
    Timed(const Timed&) = delete;
    Timed& operator=(const Timed&) = delete;

private:
    std::chrono::steady_clock::time_point t0_;
};

}  // namespace

void rebuildHostList(NSMutableArray* list, const Entry* entries, std::size_t n) {
    Timed timed;
    [list removeAllObjects];
    if (n == 0) return;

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

void followList(NSMutableArray* list, PublishedList::Change change,
                const PublishedList& published) {
    switch (change) {
        case PublishedList::Change::kept:
            return;
        case PublishedList::Change::emptied: {
            Timed timed;
            [list removeAllObjects];
            return;
        }
        case PublishedList::Change::refilled:
            rebuildHostList(list, published.data(), published.size());
            return;
    }
}

NSArray* makeSnapshot(NSArray* list) {
    Timed timed;
    return list != nil ? [NSArray arrayWithArray:list] : [NSArray array];
}

double hostFormSeconds() { return spent; }

}  // namespace tarvelin::host
