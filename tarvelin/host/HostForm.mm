// Entries made with the autoreleased constructors, in pools of their own that
// are drained every kEntriesPerPool entries: on GNUstep numberWithFloat: is
// much cheaper than alloc/initWithFloat:, and the pools keep what waits for a
// drain to a few thousand objects instead of five per entry of the list.
//
// The rebuild makes up to 1.6 million entries of five objects each, so the
// class objects and the implementations of the three constructors are looked
// up once per rebuild, not once per message: the objects are those of the
// plain messages.
#import "HostForm.h"

namespace tarvelin::host {
namespace {

constexpr std::size_t kEntriesPerPool = 1024;

// An implementation called with its own signature (through void (*)() so the
// compiler accepts the change of type).
template <typename Fn>
Fn as(IMP imp) {
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(imp));
}

using NumberWithFloatFn = id (*)(id, SEL, float);
using ArrayWithObjectsFn = id (*)(id, SEL, id, ...);
using AddObjectFn = void (*)(id, SEL, id);

}  // namespace

void rebuildHostList(NSMutableArray* list, const Entry* entries, std::size_t n) {
    [list removeAllObjects];
    if (n == 0) return;

    // looked up once: the class messages cost a class lookup each on GNUstep
    Class numberClass = [NSNumber class];
    Class arrayClass = [NSArray class];
    const SEL numberSel = @selector(numberWithFloat:);
    const SEL arraySel = @selector(arrayWithObjects:);
    const SEL addSel = @selector(addObject:);
    const auto number = as<NumberWithFloatFn>([numberClass methodForSelector:numberSel]);
    const auto array = as<ArrayWithObjectsFn>([arrayClass methodForSelector:arraySel]);
    const auto add = as<AddObjectFn>([list methodForSelector:addSel]);
    Class poolClass = [NSAutoreleasePool class];

    for (std::size_t first = 0; first < n; first += kEntriesPerPool) {
        NSAutoreleasePool* pool = [[poolClass alloc] init];
        const std::size_t last = n - first < kEntriesPerPool ? n : first + kEntriesPerPool;
        for (std::size_t k = first; k < last; ++k) {
            const Entry& e = entries[k];
            // w is 1 whatever the store holds
            id x = number(numberClass, numberSel, e.x);
            id y = number(numberClass, numberSel, e.y);
            id z = number(numberClass, numberSel, e.z);
            id w = number(numberClass, numberSel, 1.0f);
            add(list, addSel, array(arrayClass, arraySel, x, y, z, w, nil));
        }
        [pool drain];
    }
}

void followList(NSMutableArray* list, PublishedList::Change change,
                const PublishedList& published) {
    switch (change) {
        case PublishedList::Change::kept:
            return;
        case PublishedList::Change::emptied:
            [list removeAllObjects];
            return;
        case PublishedList::Change::refilled:
            rebuildHostList(list, published.data(), published.size());
            return;
    }
}

NSArray* makeSnapshot(NSArray* list) {
    return list != nil ? [NSArray arrayWithArray:list] : [NSArray array];
}

}  // namespace tarvelin::host
