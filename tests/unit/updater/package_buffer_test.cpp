#include "updater/package_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "support/base64.h"
#include "updater/test_helpers.h"
#include "updater/update_check.h"

namespace zenak {
namespace {

using test::SignatureFormat;

// A package large enough for both helper threads (above 8 MiB), signed both ways once.
class PackageBufferTest : public ::testing::Test {
protected:
    static constexpr std::size_t k_size = (10u << 20) + 12345;

    static void SetUpTestSuite() {
        dir = new test::TempDir();
        const test::MinisignKey key = test::make_minisign_key(dir->path());
        package = new std::vector<std::uint8_t>(k_size);
        std::uint32_t state = 2463534242u;
        for (auto& byte : *package) {
            state ^= state << 13, state ^= state >> 17, state ^= state << 5;
            byte = static_cast<std::uint8_t>(state);
        }
        const auto file = dir->path() / "package.tar.gz";
        test::write_text(file, std::string(package->begin(), package->end()));
        pubkey = new std::string(base64_encode(std::string_view(key.public_key_text)));
        prehashed = new std::string(
            base64_encode(std::string_view(test::minisign_sign(key, file, SignatureFormat::Prehashed))));
        legacy =
            new std::string(base64_encode(std::string_view(test::minisign_sign(key, file, SignatureFormat::Legacy))));
    }
    static void TearDownTestSuite() {
        delete legacy;
        delete prehashed;
        delete pubkey;
        delete package;
        delete dir;
    }

    // Feeds `fed` in uneven pieces (records of a few KiB, now and then a megabyte at once), as
    // a download does, and checks what comes out.
    static std::string received(const std::string& signature, std::optional<std::uint64_t> hint,
                                const std::vector<std::uint8_t>& fed, std::vector<std::uint8_t>* bytes) {
        MinisignCheck check(signature, *pubkey);
        PackageBuffer buffer(check, k_default_max_package_size);
        if (hint) buffer.expect(*hint);
        std::size_t piece = 1;
        for (std::size_t at = 0, n = 0; at < fed.size(); at += piece, ++n) {
            piece = std::min(n % 7 == 6 ? std::size_t{1} << 20 : piece * 3 % 16381 + 1, fed.size() - at);
            buffer.append(std::span(fed).subspan(at, piece));
        }
        const PackageBytes taken = buffer.take();
        bytes->assign(taken.begin(), taken.end());
        auto result = check.finish(taken);
        return result.ok() ? std::string("ok") : result.error().text();
    }

    static inline test::TempDir* dir;
    static inline std::vector<std::uint8_t>* package;
    static inline std::string* pubkey;
    static inline std::string* prehashed;
    static inline std::string* legacy;
};

// Whatever the announced length, the bytes come out whole and in order, and the digest taken
// beside the transfer is the digest of those bytes: a tampered byte fails, an intact package
// passes.
TEST_F(PackageBufferTest, BytesAndDigestWhateverTheAnnouncedLength) {
    std::vector<std::uint8_t> tampered = *package;
    tampered[(9u << 20) + 7] ^= 0x40;  // after the point where a short hint makes the buffer grow
    const std::string failed = "The signature verification failed";
    struct Case {
        const char* name;
        std::optional<std::uint64_t> hint;
    } cases[] = {
        {"no length", std::nullopt},
        {"the exact length", k_size},
        // The helpers start, then stop when the buffer must grow; this thread goes on alone.
        {"a length short of the body", (8u << 20) + 4096},
        {"a length short of the body, hashing aside only", 2u << 20},
        // Pages made ready past the end of the bytes: the buffer holds only what came.
        {"a length beyond the body", k_size + (4u << 20)},
        {"a length far beyond the body", 1u << 30},
        {"a small length", 1000},
    };
    for (const auto& c : cases) {
        for (const std::string* signature : {prehashed, legacy}) {
            const char* how = signature == prehashed ? "prehashed" : "legacy";
            std::vector<std::uint8_t> bytes;
            EXPECT_EQ(received(*signature, c.hint, *package, &bytes), "ok") << c.name << ", " << how;
            EXPECT_TRUE(bytes == *package) << c.name << ", " << how;
            EXPECT_EQ(received(*signature, c.hint, tampered, &bytes), failed) << c.name << ", " << how << ", tampered";
            EXPECT_TRUE(bytes == tampered) << c.name << ", " << how << ", tampered";
        }
    }
}

// The announced length takes no memory: the memory usable grows behind the bytes received,
// ahead of them by at most as much as they hold (up to 32 MiB), in steps of 2 MiB, and never
// past an honest announcement. A feed that announces 1 GiB and sends a byte gets one step.
TEST_F(PackageBufferTest, MemoryFollowsTheBytesNotTheAnnouncement) {
    constexpr std::size_t MiB = 1u << 20;
    struct Case {
        const char* name;
        std::optional<std::uint64_t> hint;
        std::size_t received;
        std::size_t most_usable;
    } cases[] = {
        {"1 GiB announced, one byte sent", 1u << 30, 1, 2 * MiB},
        {"1 GiB announced, 3 MiB sent", 1u << 30, 3 * MiB, 6 * MiB},
        {"1 GiB announced, 10 MiB sent", 1u << 30, k_size, 22 * MiB},
        {"nothing announced, 10 MiB sent", std::nullopt, k_size, 22 * MiB},
        {"the exact length announced", k_size, k_size, 12 * MiB},
    };
    for (const auto& c : cases) {
        MinisignCheck check(*prehashed, *pubkey);
        PackageBuffer buffer(check, k_default_max_package_size);
        if (c.hint) buffer.expect(*c.hint);
        EXPECT_EQ(buffer.usable(), 0u) << c.name << ": before any byte";
        for (std::size_t at = 0; at < c.received; at += 16384) {
            buffer.append(std::span(*package).subspan(at, std::min<std::size_t>(16384, c.received - at)));
            ASSERT_LE(buffer.usable(), std::max(2 * MiB, 2 * (at + 16384)) + 2 * MiB) << c.name << " at " << at;
        }
        EXPECT_GE(buffer.usable(), c.received) << c.name;
        EXPECT_LE(buffer.usable(), c.most_usable) << c.name;
        const PackageBytes bytes = buffer.take();
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), package->begin(), package->begin() + c.received)) << c.name;
    }
}

// A body longer than the limit does not fit: the append that would pass it fails, and what
// came before stays whole.
TEST_F(PackageBufferTest, ABodyPastTheLimitDoesNotFit) {
    MinisignCheck check(*prehashed, *pubkey);
    PackageBuffer buffer(check, 100000);
    buffer.append(std::span(*package).first(99999));
    EXPECT_THROW(buffer.append(std::span(*package).subspan(99999, 2)), std::bad_alloc);
    buffer.append(std::span(*package).subspan(99999, 1));
    const PackageBytes bytes = buffer.take();
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), package->begin(), package->begin() + 100000));
}

// A transfer that fails half-way drops the buffer without taking it: the helpers stop.
TEST_F(PackageBufferTest, DroppedHalfWayStopsItsHelpers) {
    for (std::size_t appended : {std::size_t{0}, std::size_t{3u << 20}}) {
        MinisignCheck check(*prehashed, *pubkey);
        auto buffer = std::make_unique<PackageBuffer>(check, k_default_max_package_size);
        buffer->expect(k_size);
        buffer->append(std::span(*package).first(appended));
        buffer.reset();
    }
}

}  // namespace
}  // namespace zenak
