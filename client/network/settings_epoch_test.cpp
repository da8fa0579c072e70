#include "client/network/settings_epoch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using mvl::network::settings_epoch;

// The settings a change writes: the key of change n is "key n", so a use knows which it read.
std::string key_of(std::uint64_t generation) {
    return "key " + std::to_string(generation);
}

// Readers use a plain setting under the gate while a writer changes it: an admitted use reads the
// setting of the generation its client was made in, never a later one, and a use refused came
// after a change. In the thread-sanitizer build the gate's order is seen, so the setting is not
// taken for a race.
TEST(SettingsEpoch, AdmittedUsesReadTheSettingsOfTheirGenerationWhileAWriterChangesThem) {
    settings_epoch epoch;
    std::string setting = key_of(0);
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::atomic<int> admitted{0};
    std::atomic<int> refused{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            while (!stop.load()) {
                const std::uint64_t made = epoch.current();
                std::string seen;
                if (epoch.admit(made, [&] { seen = setting; })) {
                    ++admitted;
                    if (seen != key_of(made)) ++wrong;
                } else {
                    ++refused;
                }
            }
        });
    for (std::uint64_t n = 1; n <= 300; ++n) {
        // A setter writing what is there already changes nothing: the generation stays.
        epoch.change_security([&] { return false; });
        epoch.change_security([&] {
            setting = key_of(n);
            return true;
        });
        ASSERT_EQ(epoch.current(), n);
        if (n % 50 == 0)
            while (admitted.load() < static_cast<int>(n)) std::this_thread::yield();
    }
    stop = true;
    for (auto& r : readers) r.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(admitted.load(), 0);
    // A client of an older generation is refused.
    EXPECT_FALSE(epoch.admit(epoch.current() - 1, [] {}));
}

}  // namespace
