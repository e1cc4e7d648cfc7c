// The update package as it arrives: held whole in memory, fed to its signature check in
// order. For a large package announced with its length, two helper threads take work off the
// receiving thread: one hashes the bytes that have arrived (a prehashed signature's digest)
// while more arrive, one makes the pages ahead of the arriving bytes ready, since filling fresh
// memory page by page can cost as much as the transfer. Neither changes what is checked: the
// digest is of the buffer's own bytes, in order, and nothing is accepted before
// MinisignCheck::finish.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <thread>
#include <vector>

#include "updater/minisign.h"

namespace zenak {

// Used by one thread (the receiving one); the helpers it starts are its own and are stopped
// by take() and by the destructor.
class PackageBuffer {
public:
    // `check` is fed every appended byte; it must outlive this buffer.
    explicit PackageBuffer(MinisignCheck& check);
    ~PackageBuffer();
    PackageBuffer(const PackageBuffer&) = delete;
    PackageBuffer& operator=(const PackageBuffer&) = delete;

    // The announced length, a hint taken before the first append: the buffer is reserved at
    // it, so that it is never copied to grow, and the helpers start where it is large enough.
    // A wrong hint still works: a longer body grows the buffer (the helpers stop first); one
    // too large to reserve is ignored. Call at most once.
    void expect(std::uint64_t length);

    void append(std::span<const std::uint8_t> piece);

    // Waits until every appended byte went to the check and gives the bytes. Call once.
    std::vector<std::uint8_t> take();

private:
    void start_hashing();
    void stop_hashing();
    void stop_preparing();

    MinisignCheck& m_check;
    std::vector<std::uint8_t> m_bytes;
    // Bytes appended so far: the hashing thread reads up to it, the preparing thread starts
    // past it; with the top bit set once the hashing thread is to finish. Written by the
    // receiving thread only.
    std::atomic<std::uint64_t> m_published{0};
    std::thread m_hasher;
    std::atomic<bool> m_stop_preparing{false};
    std::thread m_preparer;
};

}  // namespace zenak
