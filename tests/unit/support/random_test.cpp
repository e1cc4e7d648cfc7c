#include "support/random.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <set>

namespace zenak {
namespace {

// The source serves at most 256 bytes per request; every byte of a larger buffer must be
// written. A run of 256 zero bytes from a working source has probability 2^-2048.
TEST(Random, FillsBuffersLargerThanOneRequest) {
    for (std::size_t size : {1u, 255u, 256u, 257u, 1000u, 4096u}) {
        SCOPED_TRACE(size);
        auto bytes = random_bytes(size);
        ASSERT_TRUE(bytes.ok()) << bytes.error().text();
        ASSERT_EQ(bytes->size(), size);
        if (size < 256) continue;
        auto tail = bytes->end() - 256;
        EXPECT_TRUE(std::any_of(tail, bytes->end(), [](std::uint8_t b) { return b != 0; }));
    }
}

TEST(Random, IdsUseAllFourBytes) {
    std::set<std::uint32_t> seen;
    bool high_byte_set = false;
    for (int i = 0; i < 64; ++i) {
        auto id = random_u32();
        ASSERT_TRUE(id.ok()) << id.error().text();
        seen.insert(*id);
        high_byte_set |= (*id >> 24) != 0;
    }
    EXPECT_GT(seen.size(), 60u);
    EXPECT_TRUE(high_byte_set);
}

TEST(Random, ReportsAFailingSourceAsAnError) {
    // A page the kernel may not write into makes the source fail with EFAULT.
    const long page = sysconf(_SC_PAGESIZE);
    void* mapping = mmap(nullptr, static_cast<std::size_t>(page), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapping, MAP_FAILED);
    auto result = random_fill(std::span(static_cast<std::uint8_t*>(mapping), 16));
    munmap(mapping, static_cast<std::size_t>(page));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().text().rfind("getentropy: ", 0), 0u) << result.error().text();
    EXPECT_NE(result.error().text().find("(os error 14)"), std::string::npos) << result.error().text();
}

}  // namespace
}  // namespace zenak
