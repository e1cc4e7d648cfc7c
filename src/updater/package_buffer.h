// The update package as it arrives: held whole in memory, fed to its signature check in
// order. The memory is address space reserved for the largest package at once and made usable
// behind the bytes as they come, so the bytes never move (no copy to grow, no peak at twice
// the package) and a feed that announces much and sends little gets little: what it announces
// is only a hint. For a large announced package two helper threads take work off the receiving
// thread: one hashes the bytes that have arrived (a prehashed signature's digest) while more
// arrive, one makes the pages of the usable memory ready ahead of the bytes, since filling
// fresh memory page by page can cost as much as the transfer. Neither changes what is checked:
// the digest is of the buffer's own bytes, in order, and nothing is accepted before
// MinisignCheck::finish.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <thread>

#include "updater/minisign.h"

namespace zenak {

// Package bytes in memory of their own, moved never copied. Empty when default-made.
class PackageBytes {
public:
    PackageBytes() = default;
    // Reserves address space for `limit` bytes; none of it is memory yet. Nothing reserved
    // (every append then fails) when the system refuses.
    explicit PackageBytes(std::size_t limit);
    ~PackageBytes();
    PackageBytes(PackageBytes&& other) noexcept;
    PackageBytes& operator=(PackageBytes&& other) noexcept;
    PackageBytes(const PackageBytes&) = delete;
    PackageBytes& operator=(const PackageBytes&) = delete;

    const std::uint8_t* data() const { return m_base; }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const std::uint8_t* begin() const { return m_base; }
    const std::uint8_t* end() const { return m_base + m_size; }
    operator std::span<const std::uint8_t>() const { return {m_base, m_size}; }

    // The bytes made usable so far: what holding the package has taken of memory at most.
    std::size_t usable() const { return m_usable; }
    // The most the bytes may grow to.
    std::size_t reserved() const { return m_reserved; }

    // Makes room for `more` bytes past size() and, ahead of them, as much again as is held
    // (up to `ahead_limit` more), but not past `hint` when the bytes are within it. False when
    // the reservation is too small or the system refuses.
    bool make_room(std::size_t more, std::size_t ahead_limit, std::size_t hint);
    // Appends within the room made. REQUIRES: make_room(piece.size(), …) succeeded.
    void append_in_room(std::span<const std::uint8_t> piece);

private:
    friend class PackageBuffer;  // its preparing thread makes the pages ready
    void release();

    std::uint8_t* m_base = nullptr;
    std::size_t m_reserved = 0;
    std::size_t m_usable = 0;
    std::size_t m_size = 0;
};

// Used by one thread (the receiving one); the helpers it starts are its own and are stopped
// by take() and by the destructor.
class PackageBuffer {
public:
    // `check` is fed every appended byte; it must outlive this buffer. No body longer than
    // `limit` fits.
    PackageBuffer(MinisignCheck& check, std::uint64_t limit);
    ~PackageBuffer();
    PackageBuffer(const PackageBuffer&) = delete;
    PackageBuffer& operator=(const PackageBuffer&) = delete;

    // The announced length, a hint taken before the first append: the memory is made ready
    // up to it, no further, and only behind the bytes; the helpers start where it is large
    // enough. A wrong hint still works. Call at most once.
    void expect(std::uint64_t length);

    // Throws std::bad_alloc when the body outgrows the limit or the system has no memory left.
    void append(std::span<const std::uint8_t> piece);

    // The memory made usable so far (PackageBytes::usable).
    std::size_t usable() const { return m_bytes.usable(); }

    // Waits until every appended byte went to the check and gives the bytes. Call once.
    PackageBytes take();

private:
    void start_hashing();
    void stop_hashing();
    void stop_preparing();

    MinisignCheck& m_check;
    PackageBytes m_bytes;
    std::size_t m_hint = 0;
    // Bytes appended so far: the hashing thread reads up to it, the preparing thread starts
    // past it; with the top bit set once the hashing thread is to finish. Written by the
    // receiving thread only.
    std::atomic<std::uint64_t> m_published{0};
    // The usable memory's end, for the preparing thread. Written by the receiving thread only.
    std::atomic<std::size_t> m_usable{0};
    std::thread m_hasher;
    std::atomic<bool> m_stop_preparing{false};
    std::thread m_preparer;
};

}  // namespace zenak
