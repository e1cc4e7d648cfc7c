#include "updater/package_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "support/base64.h"
#include "updater/test_helpers.h"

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
        PackageBuffer buffer(check);
        if (hint) buffer.expect(*hint);
        std::size_t piece = 1;
        for (std::size_t at = 0, n = 0; at < fed.size(); at += piece, ++n) {
            piece = std::min(n % 7 == 6 ? std::size_t{1} << 20 : piece * 3 % 16381 + 1, fed.size() - at);
            buffer.append(std::span(fed).subspan(at, piece));
        }
        *bytes = buffer.take();
        auto result = check.finish(*bytes);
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

// A transfer that fails half-way drops the buffer without taking it: the helpers stop.
TEST_F(PackageBufferTest, DroppedHalfWayStopsItsHelpers) {
    for (std::size_t appended : {std::size_t{0}, std::size_t{3u << 20}}) {
        MinisignCheck check(*prehashed, *pubkey);
        auto buffer = std::make_unique<PackageBuffer>(check);
        buffer->expect(k_size);
        buffer->append(std::span(*package).first(appended));
        buffer.reset();
    }
}

}  // namespace
}  // namespace zenak
