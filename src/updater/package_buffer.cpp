#include "updater/package_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <new>
#include <system_error>
#include <thread>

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
// How far the preparing thread may run ahead of the bytes. Pages it makes ready are memory
// taken: a feed that announces a large package and sends little must not get all of it taken.
constexpr std::size_t k_prepare_ahead = 8 * k_prepare_step;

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
// of `data`, until done or told to stop. The faults (and, under a hypervisor, the host's work
// behind them) happen here instead of on the receiving thread, which finds its pages ready.
// Stops at the first refusal (a kernel without the request): the receiving thread then takes
// the faults itself, as it would anyway.
void prepare_pages([[maybe_unused]] std::span<std::uint8_t> pages, [[maybe_unused]] const std::uint8_t* data,
                   [[maybe_unused]] const std::atomic<std::uint64_t>& written,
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
        if (offset + at >= reached + k_prepare_ahead) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        if (madvise(pages.data() + at, length, MADV_POPULATE_WRITE) != 0) return;
        at += length;
    }
#endif
}

}  // namespace

PackageBuffer::PackageBuffer(MinisignCheck& check) : m_check(check) {}

PackageBuffer::~PackageBuffer() {
    stop_hashing();
    stop_preparing();
}

void PackageBuffer::expect(std::uint64_t length) {
    if (length > m_bytes.max_size()) return;
    try {
        m_bytes.reserve(static_cast<std::size_t>(length));
    } catch (const std::bad_alloc&) { return; }
    if (m_bytes.capacity() >= k_prepare_from) {
        const std::span<std::uint8_t> pages = whole_pages(m_bytes.data(), m_bytes.capacity());
        advise_huge_pages(pages);
        if (k_can_prepare && !pages.empty()) {
            try {
                m_preparer = std::thread([pages, this, data = m_bytes.data()] {
                    prepare_pages(pages, data, m_published, m_stop_preparing);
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
    if (piece.size() > m_bytes.capacity() - m_bytes.size()) {
        // Growing moves the bytes: neither helper may touch the old buffer while that happens.
        stop_hashing();
        stop_preparing();
    }
    const std::size_t before = m_bytes.size();
    m_bytes.insert(m_bytes.end(), piece.begin(), piece.end());
    if (m_hasher.joinable()) {
        m_published.store(m_bytes.size(), std::memory_order_release);
        if (before / k_hash_step != m_bytes.size() / k_hash_step) m_published.notify_one();
    } else {
        m_check.update(piece);
        m_published.store(m_bytes.size(), std::memory_order_relaxed);  // for the preparing thread
    }
}

std::vector<std::uint8_t> PackageBuffer::take() {
    stop_hashing();
    stop_preparing();
    return std::move(m_bytes);
}

}  // namespace zenak
