#include "updater/package_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace zenak {

namespace {

// Below this, hashing as the bytes come costs the receiving thread less than waking another.
constexpr std::uint64_t k_hash_aside_from = 1u << 20;
// Below this, neither huge pages nor making pages ready ahead are worth a system call.
constexpr std::uint64_t k_prepare_from = 8u << 20;
// The hashing thread's bite: large enough to keep it in BLAKE2b, small enough to trail closely.
constexpr std::size_t k_hash_step = 1u << 20;
// The preparing thread's step: two huge pages; it looks whether to stop between steps.
constexpr std::size_t k_prepare_step = 4u << 20;
// Usable memory grows in steps of this (one huge page), ahead of the bytes by as much as they
// already hold, at most k_room_ahead: a feed that sends one byte makes one step usable, one that
// sent 100 MiB has 32 MiB more ready for the preparing thread.
constexpr std::size_t k_room_step = 2u << 20;
constexpr std::size_t k_room_ahead = 8 * k_prepare_step;

constexpr std::uint64_t k_closed = std::uint64_t{1} << 63;

// The page-aligned part of [data, data + size), empty when there is none.
std::span<std::uint8_t> whole_pages(std::uint8_t* data, std::size_t size) {
    const long page_size = sysconf(_SC_PAGESIZE);
    if (page_size <= 0) return {};
    const auto page = static_cast<std::uintptr_t>(page_size);
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) / page * page;
    if (end <= begin) return {};
    return {reinterpret_cast<std::uint8_t*>(begin), end - begin};
}

// Asks for huge pages: filling 256 MiB of fresh memory in 4 KiB pages costs a page fault each
// (65,536 of them), which on some virtual machines takes longer than the transfer itself; in
// 2 MiB pages it is 128 faults. Only advice: where the system has no such pages, or refuses,
// the buffer works the same.
void advise_huge_pages([[maybe_unused]] std::span<std::uint8_t> pages) {
#if defined(MADV_HUGEPAGE)
    if (!pages.empty()) madvise(pages.data(), pages.size(), MADV_HUGEPAGE);
#endif
}

// Whether this system can make pages ready without writing them.
constexpr bool k_can_prepare =
#if defined(MADV_POPULATE_WRITE)
    true;
#else
    false;
#endif

// Makes the pages of `pages` ready for writing, front to back, ahead of the `written` bytes
// of `data` but never past the `usable` memory, until done or told to stop. The faults (and,
// under a hypervisor, the host's work behind them) happen here instead of on the receiving
// thread, which finds its pages ready. Stops at the first refusal (a kernel without the
// request): the receiving thread then takes the faults itself, as it would anyway.
void prepare_pages([[maybe_unused]] std::span<std::uint8_t> pages, [[maybe_unused]] const std::uint8_t* data,
                   [[maybe_unused]] const std::atomic<std::uint64_t>& written,
                   [[maybe_unused]] const std::atomic<std::size_t>& usable,
                   [[maybe_unused]] const std::atomic<bool>& stop) {
#if defined(MADV_POPULATE_WRITE)
    const auto offset = static_cast<std::size_t>(pages.data() - data);
    std::size_t at = 0;
    while (at < pages.size() && !stop.load(std::memory_order_relaxed)) {
        // Pages the bytes have already reached were made ready by their writing.
        const auto reached = static_cast<std::size_t>(written.load(std::memory_order_relaxed) & ~k_closed);
        if (reached > offset + at) at = std::min(pages.size(), (reached - offset) / k_prepare_step * k_prepare_step);
        const std::size_t length = std::min(k_prepare_step, pages.size() - at);
        if (length == 0) break;
        if (offset + at + length > usable.load(std::memory_order_acquire)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        if (madvise(pages.data() + at, length, MADV_POPULATE_WRITE) != 0) return;
        at += length;
    }
#endif
}

std::size_t round_up(std::size_t value, std::size_t step) { return (value + step - 1) / step * step; }

}  // namespace

PackageBytes::PackageBytes(std::size_t limit) {
    if (limit == 0) return;
    int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#if defined(MAP_NORESERVE)
    flags |= MAP_NORESERVE;
#endif
    // Address space only: memory no one may touch is no memory taken, and counts against no
    // commit limit until make_room() opens it.
    void* base = mmap(nullptr, limit, PROT_NONE, flags, -1, 0);
    if (base == MAP_FAILED) return;
    m_base = static_cast<std::uint8_t*>(base);
    m_reserved = limit;
}

PackageBytes::~PackageBytes() { release(); }

PackageBytes::PackageBytes(PackageBytes&& other) noexcept
    : m_base(std::exchange(other.m_base, nullptr)),
      m_reserved(std::exchange(other.m_reserved, 0)),
      m_usable(std::exchange(other.m_usable, 0)),
      m_size(std::exchange(other.m_size, 0)) {}

PackageBytes& PackageBytes::operator=(PackageBytes&& other) noexcept {
    if (this != &other) {
        release();
        m_base = std::exchange(other.m_base, nullptr);
        m_reserved = std::exchange(other.m_reserved, 0);
        m_usable = std::exchange(other.m_usable, 0);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

void PackageBytes::release() {
    if (m_base) munmap(m_base, m_reserved);
    m_base = nullptr;
    m_reserved = m_usable = m_size = 0;
}

bool PackageBytes::make_room(std::size_t more, std::size_t ahead_limit, std::size_t hint) {
    if (!m_base || more > m_reserved - m_size) return false;
    const std::size_t need = m_size + more;
    if (need <= m_usable) return true;
    std::size_t target = need + std::min(need, ahead_limit);
    if (hint >= need) target = std::min(target, hint);
    target = std::min(round_up(target, k_room_step), m_reserved);
    if (mprotect(m_base + m_usable, target - m_usable, PROT_READ | PROT_WRITE) != 0) return false;
    m_usable = target;
    return true;
}

void PackageBytes::append_in_room(std::span<const std::uint8_t> piece) {
    if (piece.empty()) return;
    std::memcpy(m_base + m_size, piece.data(), piece.size());
    m_size += piece.size();
}

PackageBuffer::PackageBuffer(MinisignCheck& check, std::uint64_t limit)
    : m_check(check),
      m_bytes(static_cast<std::size_t>(std::min<std::uint64_t>(limit, std::numeric_limits<std::size_t>::max()))) {}

PackageBuffer::~PackageBuffer() {
    stop_hashing();
    stop_preparing();
}

void PackageBuffer::expect(std::uint64_t length) {
    m_hint = static_cast<std::size_t>(std::min<std::uint64_t>(length, m_bytes.reserved()));
    if (length >= k_prepare_from && m_bytes.data()) {
        // The announced pages only: ready memory past the package's end would be memory
        // taken for nothing. They are made usable behind the bytes (make_room), and the
        // preparing thread stays within what is usable.
        const std::span<std::uint8_t> pages = whole_pages(m_bytes.m_base, m_hint);
        advise_huge_pages(pages);
        if (k_can_prepare && !pages.empty()) {
            try {
                m_preparer = std::thread([pages, this, data = m_bytes.data()] {
                    prepare_pages(pages, data, m_published, m_usable, m_stop_preparing);
                });
            } catch (const std::system_error&) {}
        }
    }
    if (length >= k_hash_aside_from && m_check.takes_pieces()) start_hashing();
}

void PackageBuffer::start_hashing() {
    const std::uint8_t* data = m_bytes.data();
    try {
        m_hasher = std::thread([this, data] {
            std::uint64_t hashed = 0;
            for (;;) {
                const std::uint64_t published = m_published.load(std::memory_order_acquire);
                const std::uint64_t available = published & ~k_closed;
                const bool closed = (published & k_closed) != 0;
                if (hashed == available && closed) return;
                // A whole bite, or the rest once no more comes: the receiving thread wakes
                // this one only when a bite is ready, not for every record.
                if (available - hashed < k_hash_step && !closed) {
                    m_published.wait(published, std::memory_order_acquire);
                    continue;
                }
                const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(available - hashed, k_hash_step));
                m_check.update(std::span(data + hashed, length));
                hashed += length;
            }
        });
    } catch (const std::system_error&) {}
}

// After it, every published byte went to the check, and this thread feeds it again.
void PackageBuffer::stop_hashing() {
    if (!m_hasher.joinable()) return;
    m_published.fetch_or(k_closed, std::memory_order_release);
    m_published.notify_one();
    m_hasher.join();
}

void PackageBuffer::stop_preparing() {
    if (!m_preparer.joinable()) return;
    m_stop_preparing.store(true, std::memory_order_relaxed);
    m_preparer.join();
}

void PackageBuffer::append(std::span<const std::uint8_t> piece) {
    // The bytes never move, so neither helper needs to stop while the room grows.
    if (!m_bytes.make_room(piece.size(), k_room_ahead, m_hint)) throw std::bad_alloc();
    m_usable.store(m_bytes.usable(), std::memory_order_release);
    const std::size_t before = m_bytes.size();
    m_bytes.append_in_room(piece);
    if (m_hasher.joinable()) {
        m_published.store(m_bytes.size(), std::memory_order_release);
        if (before / k_hash_step != m_bytes.size() / k_hash_step) m_published.notify_one();
    } else {
        m_check.update(piece);
        m_published.store(m_bytes.size(), std::memory_order_relaxed);  // for the preparing thread
    }
}

PackageBytes PackageBuffer::take() {
    stop_hashing();
    stop_preparing();
    return std::move(m_bytes);
}

}  // namespace zenak
