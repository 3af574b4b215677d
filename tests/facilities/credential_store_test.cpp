/*
 * Checks that a credential store which cannot be reached, or was not built in, yields a failure
 * and no cookie. Which tests exist depends on ZELK_HAVE_LIBSECRET. With it, the fixture redirects
 * the session bus before each test makes its store, and the settings reader is then run on top of
 * that failing store; without it, a single test covers the system store's factory.
 */
#include "zelk/engine/settings.hpp"
#include "zelk/facilities/credential_store_system.hpp"

#include <cstdlib>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace zelk::facilities {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

#if defined(ZELK_HAVE_LIBSECRET)
// Points the Secret Service client at a bus that does not exist, so that no test ever
// reaches the machine's own credential store.
class UnreachableSecretServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zelk-test-bus", 1);
        unsetenv("DISPLAY");
    }
};

TEST_F(UnreachableSecretServiceTest, EveryOperationFailsWithoutQuotingTheSecret) {
    auto store = makeLibsecretCredentialStore();
    auto read = store->read();
    ASSERT_FALSE(read);
    EXPECT_THAT(read.error().message, HasSubstr("Secret Service"));
    auto written = store->write("top-secret-cookie");
    ASSERT_FALSE(written);
    EXPECT_THAT(written.error().message, Not(HasSubstr("top-secret-cookie")));
    EXPECT_FALSE(store->erase());
}

TEST_F(UnreachableSecretServiceTest, TheCookieThenReadsAsEmpty) {
    auto store = makeLibsecretCredentialStore();
    const auto dataDir = std::filesystem::temp_directory_path() /
                         ("zelk-credential-test-" + std::to_string(::getpid()));
    {
        engine::StoreRegistry registry(dataDir, nullptr);
        auto stores = engine::openStores(registry);
        // The settings file holds a cookie of its own, so the empty result shows that a failing
        // store does not make the reader fall back to the file.
        stores.settings->set(engine::kCursorCookieKey, "from-file");
        EXPECT_EQ(engine::readSettings(*stores.settings, *store).cursorCookie, "");
    }
    std::filesystem::remove_all(dataDir);
}
#else
TEST(CredentialStoreTest, BuildWithoutASystemStoreHasNoCookie) {
    auto store = makeSystemCredentialStore();
    EXPECT_FALSE(store->read());
}
#endif

} // namespace
} // namespace zelk::facilities
