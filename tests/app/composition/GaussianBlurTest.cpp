#include "app/composition/GaussianBlur.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

using namespace brimlark;

namespace {
// A step: 0 on the left half, 1 on the right, every row alike.
CoveragePlane step(int width, int height) {
    CoveragePlane plane(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = width / 2; x < width; ++x) plane.at(x, y) = 1;
    return plane;
}
double normalCdf(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }
} // namespace

TEST(GaussianBlur, AStepBecomesTheGaussianEdgeForEverySigma) {
    for (const double sigma : {2.0, 6.0, 21.84}) {
        const int width = 400, height = 301;  // the middle row is far from the clear surround
        const CoveragePlane blurred = gaussianBlur(step(width, height), sigma, 0);
        ASSERT_EQ(blurred.width, width);
        // The edge lies between pixels width/2 - 1 and width/2 (centres 0.5 apart from it).
        for (const double offset : {-2.0, -1.0, 0.0, 1.0, 2.0}) {
            const int x = width / 2 + static_cast<int>(std::lround(offset * sigma));
            const double expected = normalCdf((x + 0.5 - width / 2.0) / sigma);
            EXPECT_NEAR(blurred.at(x, height / 2), expected, 0.03) << "sigma " << sigma << " at " << offset << " sigma";
        }
    }
}

TEST(GaussianBlur, TheMarginHoldsWhatSpreadsPastThePlane) {
    CoveragePlane flat(20, 10);
    std::fill(flat.values.begin(), flat.values.end(), 0.22f);
    const CoveragePlane spread = gaussianBlur(flat, 5, 30);
    ASSERT_EQ(spread.width, 80);
    ASSERT_EQ(spread.height, 70);
    const double before = std::accumulate(flat.values.begin(), flat.values.end(), 0.0);
    const double after = std::accumulate(spread.values.begin(), spread.values.end(), 0.0);
    EXPECT_NEAR(after, before, before * 1e-3);
    EXPECT_LT(spread.at(0, 0), 1e-4f);
    EXPECT_LT(spread.at(30, 30), 0.22f);  // a corner of the plane loses to its surround
}
