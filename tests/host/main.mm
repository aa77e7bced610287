// Test entry point: one autorelease pool per test, as the host gives one to
// every hook, so that what a test autoreleases is gone before the next.
#import <Foundation/Foundation.h>

#include <gtest/gtest.h>

namespace {

class PoolPerTest : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override {
        pool_ = [[NSAutoreleasePool alloc] init];
    }
    void OnTestEnd(const testing::TestInfo&) override {
        [pool_ drain];
        pool_ = nil;
    }
    NSAutoreleasePool* pool_ = nil;
};

}  // namespace

#ifdef __SANITIZE_ADDRESS__
// What the Objective-C runtime allocates for itself (classes registered at
// load, method lists, objects a Foundation class makes in the +initialize the
// runtime sends) outlives every pointer the leak checker sees. Our code
// allocates nothing from inside the runtime; full stacks let the checker see
// the runtime's frames, which the fast unwinder skips in GNUstep's code.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions() { return "leak:libobjc.so\n"; }
#endif

int main(int argc, char** argv) {
    NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new PoolPerTest);
    const int rc = RUN_ALL_TESTS();
    [pool drain];
    return rc;
}
