// The host form alone: entries from a hand-made core list.
#include "HostFixture.h"

#import <tarvelin/host/HostForm.h>

#include <cmath>
#include <limits>

namespace hosttest {
namespace {

void fill(VertexList& list, std::initializer_list<Entry> entries) {
    Entry* out = list.resizeForOverwrite(entries.size());
    for (const Entry& e : entries) *out++ = e;
}

TEST(HostForm, KeepsEveryFloatBitAndSetsWToOne) {
    const float inf = std::numeric_limits<float>::infinity();
    const float tiny = std::numeric_limits<float>::denorm_min();
    // values a widening or a rounding would change, and a w that is not 1
    VertexList core;
    fill(core, {
                   {0.1f, -0.0f, 16777217.0f, 1.0f},
                   {tiny, -tiny, std::numeric_limits<float>::max(), 0.0f},
                   {inf, -inf, 1.0f / 3.0f, 7.0f},
                   {std::nextafter(1.0f, 2.0f), -std::numeric_limits<float>::min(), 0.0f, -1.0f},
               });
    NSMutableArray* list = [NSMutableArray array];
    [list addObject:@"left from before"];
    tarvelin::host::rebuildHostList(list, core);
    const std::vector<EntryBits> got = contents(list);
    ASSERT_EQ(got.size(), 4u);
    for (std::size_t k = 0; k < got.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(got[k][0], bitsOf(core[k].x));
        EXPECT_EQ(got[k][1], bitsOf(core[k].y));
        EXPECT_EQ(got[k][2], bitsOf(core[k].z));
        EXPECT_EQ(got[k][3], bitsOf(1.0f));
    }
}

// A list longer than the rebuild's inner pools, with a short last one: every
// entry must outlive those pools (read after they are all drained), and
// nothing may be left waiting in the caller's pool.
TEST(HostForm, LongRebuildKeepsEveryEntryAndLeavesNothingInThePool) {
    VertexList core;
    const std::size_t n = 2 * 1024 + 3;
    Entry* out = core.resizeForOverwrite(n);
    for (std::size_t k = 0; k < n; ++k) {
        const float v = static_cast<float>(k);
        out[k] = Entry{v, -v, v + 0.5f, 1.0f};
    }
    NSMutableArray* list = [[NSMutableArray alloc] init];
    NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
#if defined(GNUSTEP)
    const unsigned waiting = [pool autoreleaseCount];
#endif
    tarvelin::host::rebuildHostList(list, core);
#if defined(GNUSTEP)
    EXPECT_EQ([pool autoreleaseCount], waiting);
#endif
    [pool drain];
    EXPECT_EQ(contents(list), contents(core));
    [list release];
}

// The rebuild calls the constructors through implementations looked up once:
// its objects must be of the very classes the plain messages make.
TEST(HostForm, EntriesAreTheObjectsThePlainMessagesMake) {
    VertexList core;
    fill(core, {{1.0f, 2.0f, 3.0f, 1.0f}, {-0.0f, 0.5f, 1e-40f, 1.0f}});
    NSMutableArray* list = [NSMutableArray array];
    tarvelin::host::rebuildHostList(list, core);
    ASSERT_EQ([list count], 2u);
    NSNumber* number = [NSNumber numberWithFloat:0.5f];
    NSArray* entry = [NSArray arrayWithObjects:number, number, number, number, nil];
    for (id e : {[list objectAtIndex:0], [list objectAtIndex:1]}) {
        EXPECT_EQ(object_getClass(e), object_getClass(entry));
        EXPECT_FALSE([e isKindOfClass:[NSMutableArray class]]);
        ASSERT_EQ([e count], 4u);
        for (NSUInteger k = 0; k < 4; ++k) {
            EXPECT_EQ(object_getClass([e objectAtIndex:k]), object_getClass(number)) << k;
            EXPECT_STREQ([[e objectAtIndex:k] objCType], [number objCType]) << k;
        }
    }
}

TEST(HostForm, EmptyCoreListEmptiesTheHostList) {
    VertexList core;
    NSMutableArray* list = [NSMutableArray arrayWithObjects:@"a", @"b", nil];
    tarvelin::host::rebuildHostList(list, core);
    EXPECT_EQ([list count], 0u);
}

TEST(HostForm, SnapshotSharesTheEntriesAndStaysAsItWas) {
    VertexList core;
    fill(core, {{1.0f, 2.0f, 3.0f, 1.0f}, {4.0f, 5.0f, 6.0f, 1.0f}});
    NSMutableArray* list = [NSMutableArray array];
    tarvelin::host::rebuildHostList(list, core);
    NSArray* snap = tarvelin::host::makeSnapshot(list);
    ASSERT_EQ([snap count], 2u);
    EXPECT_FALSE([snap isKindOfClass:[NSMutableArray class]]);
    EXPECT_EQ([snap objectAtIndex:0], [list objectAtIndex:0]);
    EXPECT_EQ([snap objectAtIndex:1], [list objectAtIndex:1]);
    [list removeAllObjects];
    EXPECT_EQ([snap count], 2u);

    NSArray* empty = tarvelin::host::makeSnapshot([NSMutableArray array]);
    ASSERT_NE(empty, nil);
    EXPECT_EQ([empty count], 0u);
    ASSERT_NE(tarvelin::host::makeSnapshot(nil), nil);
}

}  // namespace
}  // namespace hosttest
