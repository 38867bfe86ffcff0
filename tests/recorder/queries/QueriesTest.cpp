// The query logic on fixed inputs: device lists, permission requests, self-test.
#include "recorder/Queries.h"
#include "recorder/RecorderSelfTest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

using namespace brimlark;
using namespace brimlark::recorder;
using platform::PermissionKind;
using platform::PermissionState;

namespace {

// Scripted states; a request records itself and moves an undecided state to its answer.
class FakePermissions final : public platform::PermissionProvider {
public:
    // A kind has to be scripted here before it is read: status() uses at(), which throws for a
    // missing kind instead of inventing a state.
    std::map<PermissionKind, PermissionState> states;
    std::map<PermissionKind, PermissionState> answers;
    std::vector<PermissionKind> requests;

    platform::PermissionStatus status(PermissionKind kind) override { return {states.at(kind), {}}; }
    // The answer overwrites whatever state was there, not just an undecided one, so a scripted
    // denial can turn into a grant. A kind without an answer is still recorded but keeps its
    // state, and the returned status is the one after the change.
    platform::PermissionStatus request(PermissionKind kind) override {
        requests.push_back(kind);
        if (answers.count(kind)) states[kind] = answers[kind];
        return status(kind);
    }
};

} // namespace

TEST(RecorderQueries, DevicesKeepTheServersOrderAndMarkOnlyTheDefault) {
    const platform::AudioInputList withDefault{{{"a", "Alpha"}, {"b", "Beta"}, {"c", "Gamma"}}, "b"};
    EXPECT_EQ(audioDevices(withDefault),
              (std::vector<AudioDevice>{{"a", "Alpha", false}, {"b", "Beta", true}, {"c", "Gamma", false}}));
    // A default that is not among the inputs (a monitor, say) or none at all marks nothing.
    for (const std::string defaultId : {"brim_null.monitor", ""}) {
        // Neither id matches an input, so the expected result is no mark at all rather than a
        // fallback to the first device.
        const platform::AudioInputList inputs{{{"a", "Alpha"}, {"b", "Beta"}}, defaultId};
        for (const auto& device : audioDevices(inputs)) EXPECT_FALSE(device.isDefault) << device.id;
    }
    // An empty list has to come out as a JSON array, not as null, even when a default is named.
    EXPECT_EQ(json::dumpCompact(json::Json(audioDevices({{}, "x"}))), "[]");
    EXPECT_EQ(json::dumpCompact(json::Json(audioDevices(withDefault)[1])),
              R"({"id":"b","isDefault":true,"name":"Beta"})");
}

// Each case runs one command line against scripted states and checks both the returned permissions
// and the requests made on the way.
TEST(RecorderQueries, RequestsAskOnlyForWhatIsWantedAndUndecided) {
    using S = PermissionState;
    struct Case {
        const char* name;
        Arguments args;
        S screen, microphone;
        std::vector<PermissionKind> expectedRequests;
        RecorderPermissions expected;
    };
    // A denied screen is asked for again, a denied or restricted microphone is not. In the first
    // case the screen goes from denied to granted through the fake's answer, and the microphone
    // stays undecided because no flag asks for it. In the fourth, "0" keeps the screen out, so it
    // stays denied while the undecided microphone is asked for and granted. A flag without a
    // value, as in "screen flag last", counts as yes, and "TRUE" shows that capitals are accepted.
    const Case cases[] = {
        {"no words: screen only", {"--request-permissions"}, S::denied, S::notDetermined,
         {PermissionKind::screenRecording}, {"granted", "not-determined"}},
        {"screen allowed already", {"--request-permissions"}, S::granted, S::notDetermined, {},
         {"granted", "not-determined"}},
        {"screen flag last", {"--request-permissions", "--screen"}, S::denied, S::denied,
         {PermissionKind::screenRecording}, {"granted", "denied"}},
        {"screen 0, microphone 1", {"--request-permissions", "--screen", "0", "--microphone", "1"}, S::denied,
         S::notDetermined, {PermissionKind::microphone}, {"denied", "granted"}},
        {"microphone yes but denied", {"--request-permissions", "--microphone", "yes"}, S::granted, S::denied, {},
         {"granted", "denied"}},
        {"microphone restricted", {"--request-permissions", "--screen", "no", "--microphone", "TRUE"}, S::granted,
         S::restricted, {}, {"granted", "restricted"}},
    };
    for (const auto& c : cases) {
        FakePermissions permissions;
        permissions.states = {{PermissionKind::screenRecording, c.screen}, {PermissionKind::microphone, c.microphone}};
        // Both answers are a grant, so a request too many also shows in the result: asking for the
        // denied microphone would return "granted".
        permissions.answers = {{PermissionKind::screenRecording, S::granted}, {PermissionKind::microphone, S::granted}};
        EXPECT_EQ(requestPermissions(c.args, permissions), c.expected) << c.name;
        // Comparing the whole list catches a repeated request as well as a wrong one.
        EXPECT_EQ(permissions.requests, c.expectedRequests) << c.name;
    }
}

TEST(RecorderQueries, EnvironmentOverrideForcesEveryState) {
    struct Case {
        const char* value;
        const char* microphone;
        const char* screen;
    };
    // The screen knows only granted and denied in the report, so the two other values read as
    // denied there, while the microphone passes them through.
    const Case cases[] = {{"granted", "granted", "granted"},
                          {"denied", "denied", "denied"},
                          {"notDetermined", "not-determined", "denied"},
                          {"restricted", "restricted", "denied"}};
    for (const auto& c : cases) {
        ::setenv("BRIMLARK_PERMISSION_SCREEN", c.value, 1);
        ::setenv("BRIMLARK_PERMISSION_MICROPHONE", c.value, 1);
        // The result takes the screen first, the reverse of the order of the fields in Case.
        EXPECT_EQ(permissionStatus(platform::systemPermissions()), (RecorderPermissions{c.screen, c.microphone}))
            << c.value;
    }
    ::setenv("BRIMLARK_PERMISSION_MICROPHONE", "Granted", 1);
    // Values are case-sensitive. The screen variable still holds "restricted" from the last round,
    // which is accepted, so the error comes from the microphone's value. Both variables are
    // removed afterwards because they would reach later tests in this process.
    EXPECT_THROW(permissionStatus(platform::systemPermissions()), Error);
    ::unsetenv("BRIMLARK_PERMISSION_SCREEN");
    ::unsetenv("BRIMLARK_PERMISSION_MICROPHONE");
}

TEST(RecorderQueries, SelfTestRuleMarksInputsFinishedOnlyWhileWriting) {
    // The self-test reports a failure by throwing.
    EXPECT_NO_THROW(runRecorderSelfTests());
    for (auto status : {MovieWriterStatus::unknown, MovieWriterStatus::completed, MovieWriterStatus::failed,
                        MovieWriterStatus::cancelled})
        EXPECT_FALSE(recorderShouldMarkInputsFinished(status));
    EXPECT_TRUE(recorderShouldMarkInputsFinished(MovieWriterStatus::writing));
}
