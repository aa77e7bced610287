// The core's rotate against glm::rotate: where the platform's sinf and cosf
// give the correctly rounded values (as glibc's do for most angles), every
// entry of m × R is glm's, bit for bit, so the products and sums are in
// glm's order. Angles where they differ are left out here: there ours is the
// correctly rounded one (sine_cosine tests).
#include <tarvelin/core/Rotation.h>

#include "support/Bits.h"

#include <gtest/gtest.h>
#include <glm/ext/matrix_transform.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

namespace tarvelin::test {
namespace {

using testsupport::bitsOf;

TEST(Rotation, EveryEntryIsGlmsWhereTheSinesAgree) {
    std::mt19937 generator(7);
    std::uniform_real_distribution<float> entry(-3.0f, 3.0f);
    std::uniform_real_distribution<float> angle(-7.0f, 7.0f);
    // the generator's axes, and others that normalize() rounds
    const glm::tvec3<float> axes[] = {
        {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {1.0f, 2.0f, 3.0f}, {-0.3f, 0.7f, 0.1f}};
    std::vector<float> angles = {0.0f, -0.0f, 0.1f, 0.5f, 1.5707964f, 2.0943952f, 3.1415927f};
    for (int n = 0; n < 2000; ++n) angles.push_back(angle(generator));

    int compared = 0;
    for (const float a : angles) {
        if (bitsOf(std::sin(a)) != bitsOf(sine(a)) || bitsOf(std::cos(a)) != bitsOf(cosine(a)))
            continue;
        for (const auto& axis : axes) {
            Transform m;
            for (int c = 0; c < 4; ++c)
                for (int r = 0; r < 4; ++r) m[c][r] = entry(generator);
            const Transform ours = tarvelin::rotate(m, a, axis);
            const Transform glms = glm::rotate(m, a, axis);
            for (int c = 0; c < 4; ++c)
                for (int r = 0; r < 4; ++r)
                    ASSERT_EQ(bitsOf(ours[c][r]), bitsOf(glms[c][r]))
                        << "angle " << a << ", column " << c << ", row " << r;
            ++compared;
        }
    }
    // the comparison means something only if most angles took part
    EXPECT_GT(compared, static_cast<int>(std::size(axes) * angles.size() / 2));
}

}  // namespace
}  // namespace tarvelin::test
