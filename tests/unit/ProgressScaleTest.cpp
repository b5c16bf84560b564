// Byte counts of any size map onto the progress bar's fixed range.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "platform/ProgressScale.h"

namespace {

struct ScaleCase {
    std::int64_t value, maximum;
    int position;
};

class ProgressScale : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(ProgressScale, MapsBytesOntoTheRange) {
    EXPECT_EQ(upd::ProgressPosition(GetParam().value, GetParam().maximum), GetParam().position);
}

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressScale,
    ::testing::Values(ScaleCase{0, 0, 0},                                // nothing to copy
                      ScaleCase{5, 0, 0}, ScaleCase{0, 600, 0}, ScaleCase{100, 600, 166666},
                      ScaleCase{300, 600, 500000}, ScaleCase{600, 600, 1000000},
                      ScaleCase{2'400'000'000, 6'000'000'000, 400000},  // beyond 2 GiB
                      ScaleCase{kMax / 2, kMax, 499999}, ScaleCase{kMax, kMax, 1000000}));

}  // namespace
