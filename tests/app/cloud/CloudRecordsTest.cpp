/*
 * Checks that equality of the cloud records takes in the state, the texts and the order of a
 * channel list, so that a change in one of them is noticed.
 */
#include "app/cloud/CloudRecords.h"

#include "CloudTestSupport.h"

#include <gtest/gtest.h>

using namespace brimlark;

TEST(CloudRecords, CompareEveryFieldAndCase) {
    const CloudSlackChannel general{"C1", "general", false}, bugs{"C2", "bugs", true};
    using Result = CloudSlackChannelsResult;
    struct Row {
        Result a, b;
        bool equal;
    };
    // An empty channel list is a state of its own: it equals neither a missing connection nor an
    // error with empty text.
    const Row rows[] = {
        {Result::channels({general, bugs}), Result::channels({general, bugs}), true},
        {Result::channels({general, bugs}), Result::channels({bugs, general}), false},
        {Result::error("Down."), Result::error("Down."), true},
        {Result::error("Down."), Result::error("Gone."), false},
        {Result::needsConnection(), Result::needsConnection(), true},
        {Result::channels({}), Result::needsConnection(), false},
        {Result::error(""), Result::channels({}), false},
    };
    for (const auto& row : rows) EXPECT_EQ(row.a == row.b, row.equal);

    EXPECT_NE((CloudUploadOptions{"public", "", "", "a"}), (CloudUploadOptions{"public", "", "", "b"}));

    auto session = brimlark::testing::usableSession();
    const CloudDeviceAuthPoll done{false, session};
    // One second on the nested session's expiry is enough to make two polls differ.
    session.expiresAt += std::chrono::seconds(1);
    EXPECT_NE(done, (CloudDeviceAuthPoll{false, session}));
    EXPECT_EQ(Result::error("x").errorText() ? *Result::error("x").errorText() : "", "x");
}
