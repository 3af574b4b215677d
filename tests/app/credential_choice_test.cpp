// Where the Cursor cookie is kept: chosen by the first use, never at start-up.

#include "credential_choice.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>
#include <vector>

namespace zelk::app {
namespace {

// A system store that counts how often it is asked.
class CountingStore final : public engine::CredentialStore {
public:
    // The flag goes straight to the wrapped store, so setting it up leaves `calls` at 0.
    explicit CountingStore(bool reachable) { inner.setReachable(reachable); }
    core::Result<std::optional<std::string>> read() override {
        ++calls;
        return inner.read();
    }
    core::Result<void> write(std::string_view secret) override {
        ++calls;
        return inner.write(secret);
    }
    core::Result<void> erase() override {
        ++calls;
        return inner.erase();
    }

    // Public so that a test can look at what was stored without passing through the counting
    // methods and changing `calls`.
    engine::MemoryCredentialStore inner;
    // Atomic because one test starts its first uses on four threads at once.
    std::atomic<int> calls = 0;
};

// The tests compare this with the whole output, so a notice printed twice fails just as a missing
// one does.
constexpr const char* kMemoryOnly =
    "zelk: no system credential store (cannot read the credential-store item: the store is not "
    "reachable); the Cursor cookie is kept in memory only until Zelk quits\n";

TEST(CredentialChoice, AReachableStoreIsAskedOnlyOnceUsedAndThenHoldsTheCookie) {
    auto system = std::make_unique<CountingStore>(true);
    // Taken before the move, which hands over the pointer but leaves the object where it is. The
    // tests read the counter through it to the end, so the returned store has to keep the system
    // store alive even after settling on memory.
    CountingStore& seen = *system;
    std::ostringstream said;
    auto store = chooseCredentialStore(said, std::move(system));
    EXPECT_EQ(seen.calls, 0) << "nothing asks the Keychain at start-up";

    ASSERT_TRUE(store->write("cookie"));
    EXPECT_EQ(seen.calls, 2); // the probe, then the write
    EXPECT_EQ(seen.inner.read().value(), std::optional<std::string>("cookie"));
    EXPECT_EQ(store->read().value(), std::optional<std::string>("cookie"));
    ASSERT_TRUE(store->erase());
    EXPECT_EQ(seen.inner.read().value(), std::nullopt);
    EXPECT_EQ(said.str(), "");
}

TEST(CredentialChoice, AStoreThatDoesNotAnswerMeansMemoryOnlySaidOnce) {
    auto system = std::make_unique<CountingStore>(false);
    CountingStore& seen = *system;
    std::ostringstream said;
    auto store = chooseCredentialStore(said, std::move(system));
    EXPECT_EQ(said.str(), "");

    // This first use triggers the probe. The failed probe shows up as an empty read, not as an
    // error.
    EXPECT_EQ(store->read().value(), std::nullopt);
    ASSERT_TRUE(store->write("cookie"));
    EXPECT_EQ(store->read().value(), std::optional<std::string>("cookie"));
    // Three operations went through `store` (read, write, read), yet the counter stands at 1.
    EXPECT_EQ(seen.calls, 1) << "only the probe reached the system store";
    EXPECT_EQ(said.str(), kMemoryOnly);
}

TEST(CredentialChoice, FirstUsesOnSeveralThreadsChooseOnce) {
    auto system = std::make_unique<CountingStore>(false);
    CountingStore& seen = *system;
    std::ostringstream said;
    auto store = chooseCredentialStore(said, std::move(system));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&store] { (void)store->read(); });
    }
    // The stream has no lock of its own, so its text is read only after every thread has been
    // joined.
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(said.str(), kMemoryOnly);
}

} // namespace
} // namespace zelk::app
