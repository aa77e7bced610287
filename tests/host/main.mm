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

int main(int argc, char** argv) {
    NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new PoolPerTest);
    const int rc = RUN_ALL_TESTS();
    [pool drain];
    return rc;
}
