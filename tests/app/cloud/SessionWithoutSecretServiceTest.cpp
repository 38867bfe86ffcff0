// Runs with a session bus address that leads nowhere.
#include "app/cloud/CloudAuthSession.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace brimlark;

TEST(SessionWithoutSecretService, LivesInMemoryAndNeverInAFile) {
    // Has to hold before anything is saved: with another backend the session would go into a real
    // store, and the search below would prove nothing about process memory.
    ASSERT_EQ(platform::SecretStore::backend(), platform::SecretBackend::processMemory);
    AuthSessionStore store;
    CloudAuthSession session{.token = "memory-only-token-5150", .userId = "u1", .accountKey = "a1",
                             .email = "sam@brimlark.test", .displayName = "Sam",
                             .provider = CloudAuthProvider::google,
                             .expiresAt = std::chrono::sys_days{std::chrono::year{2031} / 1 / 1}};
    store.save(session);
    // Loaded through a second store object, so the session belongs to the process and not to the
    // object that saved it.
    EXPECT_EQ(AuthSessionStore().load(), session);
    session.token = "memory-only-token-6160";
    store.save(session);
    EXPECT_EQ(store.load(), session);
    // Two saves leave one secret: the second replaced the first.
    EXPECT_EQ(platform::SecretStore::count(store.baseQuery()), 1);

    const char* home = std::getenv("HOME");
    // A path cannot be made from a null pointer, so the test stops here without HOME.
    ASSERT_TRUE(home);
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(
             home, std::filesystem::directory_options::skip_permission_denied, ignored)) {
        // Only regular files of up to 1 MiB (1 << 20 bytes) are opened; reading a FIFO could
        // block.
        if (!entry.is_regular_file(ignored) || entry.file_size(ignored) > (1 << 20)) continue;
        std::ifstream file(entry.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // Both tokens begin with this text, so one search finds either of them.
        EXPECT_EQ(text.find("memory-only-token"), std::string::npos) << entry.path();
    }

    store.remove();
    EXPECT_EQ(store.load(), std::nullopt);
}
