// The node's fields: types, declared order, construction values and the start reset.
#include "Fixture.h"

#include <type_traits>

namespace tarvelin::test {
namespace {

// Everything here is settled when the file compiles, so a changed field type stops the build.
// SUCCEED only gives the test a result at run time.
TEST(State, FieldTypesAreThoseOfTheTable) {
    using N = tarvelinPlugIn;
    static_assert(std::is_same_v<decltype(N::curlx), float>);
    static_assert(std::is_same_v<decltype(N::growth), float[13]>);
    static_assert(std::is_same_v<decltype(N::currTM), glm::tmat4x4<float>>);
    static_assert(std::is_same_v<decltype(N::currLevels), int32_t>);
    static_assert(std::is_same_v<decltype(N::cLevel), int32_t>);
    static_assert(std::is_same_v<decltype(N::prevLevels), int32_t>);
    static_assert(std::is_same_v<decltype(N::delay), float>);
    static_assert(std::is_same_v<decltype(N::f), float>);
    static_assert(std::is_same_v<decltype(N::minLen), float>);
    static_assert(std::is_same_v<decltype(N::numDiv), int32_t>);
    static_assert(std::is_same_v<decltype(N::currPos), int32_t>);
    static_assert(std::is_same_v<decltype(N::currIndex), int32_t>);
    static_assert(sizeof(bool) == 1 && std::numeric_limits<float>::is_iec559);
    static_assert(decltype(N::pos)::capacity == 1500000);
    static_assert(decltype(N::i)::capacity == 3000000);
    // Indexing gives a reference, so the reference is taken off before the element type is
    // compared. declval supplies a node for the expression without constructing one.
    static_assert(std::is_same_v<std::remove_reference_t<decltype(std::declval<N&>().pos[0])>,
                                 glm::tvec4<float>>);
    static_assert(
        std::is_same_v<std::remove_reference_t<decltype(std::declval<N&>().i[0])>, int32_t>);
    SUCCEED();
}

TEST(State, FieldsAreInDeclaredOrder) {
    auto node = std::make_unique<tarvelinPlugIn>();
    const void* order[] = {&node->curlx,    &node->growth,      &node->pos,
                           &node->currTM,   &node->i,           &node->currLevels,
                           &node->cLevel,   &node->prevLevels,  &node->delay,
                           &node->f,        &node->minLen,      &node->numDiv,
                           &node->addLevel, &node->removeLevel, &node->updateVertices,
                           &node->currPos,  &node->currIndex,   &node->outputVertices};
    // Compares each address with the one before it, so the whole order follows from neighbouring
    // pairs. Casting to const char* lets fields of different types be compared, and a failure
    // names the later field of the pair. A field moved in the class must move in the array above
    // too.
    for (std::size_t k = 1; k < std::size(order); ++k)
        EXPECT_LT(static_cast<const char*>(order[k - 1]), static_cast<const char*>(order[k]))
            << "field " << k;
}

// These are the values before any resetTree call. They differ from the values after a reset in f,
// which is 0 here and about 0.7071 once the tree has been reset.
TEST(State, ConstructionValues) {
    auto node = std::make_unique<tarvelinPlugIn>();
    EXPECT_EQ(node->curlx, 0.0f);
    for (float g : node->growth) EXPECT_EQ(g, 0.0f);
    EXPECT_EQ(node->currTM, glm::tmat4x4<float>(1.0f));
    EXPECT_EQ(node->currLevels, 0);
    EXPECT_EQ(node->cLevel, 0);
    EXPECT_EQ(node->prevLevels, 0);
    EXPECT_EQ(node->delay, 0.0f);
    EXPECT_EQ(node->f, 0.0f);
    EXPECT_EQ(node->minLen, 0.0f);
    EXPECT_EQ(node->numDiv, 0);
    EXPECT_FALSE(node->addLevel);
    EXPECT_FALSE(node->removeLevel);
    EXPECT_FALSE(node->updateVertices);
    EXPECT_EQ(node->currPos, 0);
    EXPECT_EQ(node->currIndex, 0);
    EXPECT_TRUE(node->outputVertices.empty());
    // the stores start zeroed, at both ends
    EXPECT_EQ(node->pos[0], glm::tvec4<float>(0.0f));
    // Checking the last element as well as the first catches a store that is cleared only in part.
    EXPECT_EQ(node->pos[tarvelinPlugIn::kPosCapacity - 1], glm::tvec4<float>(0.0f));
    EXPECT_EQ(node->i[0], 0);
    EXPECT_EQ(node->i[tarvelinPlugIn::kIndexCapacity - 1], 0);
}

TEST(State, ResetAfterAFullTreeStartsOver) {
    auto node = makeNode();
    // Thirteen levels match the thirteen elements of growth, so the reset has the whole array to
    // clear.
    growLevels(*node, 13, {.aperture = 0.5, .delay = 0.9, .numDiv = 2});
    frame(*node, {.removeLevel = true, .aperture = 0.5, .delay = 0.9, .numDiv = 3});
    // Preconditions for the checks below: without a nonzero index and previous level count, the
    // reset could do nothing to these fields and still pass.
    ASSERT_NE(node->currIndex, 0);
    ASSERT_EQ(node->prevLevels, 13);

    node->resetTree();
    EXPECT_EQ(node->currLevels, 0);
    EXPECT_EQ(node->prevLevels, 0);
    EXPECT_FALSE(node->addLevel);
    EXPECT_FALSE(node->removeLevel);
    EXPECT_EQ(node->f, 0.70710677f);
    // Compares the bits as well, so the expected value does not depend on how the decimal literal
    // above is rounded.
    EXPECT_EQ(bitsOf(node->f), 0x3f3504f3u);  // nearest single to 1/sqrt(2)
    EXPECT_EQ(node->minLen, 0.0f);
    EXPECT_EQ(node->currIndex, 0);
    for (float g : node->growth) EXPECT_EQ(g, 0.0f);
}

}  // namespace
}  // namespace tarvelin::test
