/*
 * Checks packed_content from both ends: which contents get packed, the exact bytes produced, and
 * what unpack() does with input that is malformed or claims too much. Small helpers run one holder
 * and copy its output, so most cases compare plain byte vectors. The last test also needs to see
 * allocations, and unpacks_within() has two implementations for that. With the address sanitizer
 * it watches malloc through hooks; otherwise it unpacks in a forked child with a capped address
 * space.
 */
#include "client/wire/packed_content.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "runtime/memory/heap_block.h"
#if MVL_ADDRESS_SANITIZER
// The sanitizer runtime's allocation hooks (its interface header is not installed).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*on_malloc)(const volatile void*, std::size_t),
                                                         void (*on_free)(const volatile void*));
#endif

#include "runtime/serialization/serialization_testing.h"

namespace mvl::client {
namespace {

using serialization::testing::bytes;
using serialization::testing::hex;
using serialization::testing::to_hex;

// Returns a copy because the output views either the input or the buffer of p, and p ends here.
bytes packed(const bytes& input, int compression) {
    packed_content p(input, compression);
    p.pack();
    return bytes(p.output().begin(), p.output().end());
}

// The compression setting of 1 has no effect here: unpack() does not look at it.
bytes unpacked(const bytes& input, packed_content::unpack_outcome* outcome = nullptr) {
    packed_content p(input, 1);
    const auto o = p.unpack();
    if (outcome) *outcome = o;
    return bytes(p.output().begin(), p.output().end());
}

// The fixed seed gives the same bytes on every run, so whether they compress cannot vary between
// runs.
bytes random_bytes(std::size_t n) {
    std::mt19937 gen(12345);
    bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(gen());
    return b;
}

TEST(PackedContent, PacksOnlyWhatShrinks) {
    struct pack_case {
        const char* name;
        bytes input;
        int compression;
        bool sent_packed;
    };
    // 63 and 64 bytes sit on either side of min_packed_input. The random bytes are long enough to
    // be tried, but their block does not come out smaller, so pack() falls back to the raw input.
    const pack_case cases[] = {
        {"63 equal bytes", bytes(63, 'a'), 1, false},
        {"64 equal bytes", bytes(64, 'a'), 1, true},
        {"64 equal bytes, compression off", bytes(64, 'a'), 0, false},
        {"1000 random bytes", random_bytes(1000), 1, false},
        {"100000 zeros", bytes(100000, 0), 1, true},
        {"empty", bytes(), 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        packed_content p(c.input, c.compression);
        p.pack();
        // Compares addresses, not contents: a raw output is a view of the input itself, while a
        // packed one lies in the holder's buffer.
        EXPECT_EQ(p.output().data() != c.input.data(), c.sent_packed);
        EXPECT_EQ(bool(p.buffer()), c.sent_packed);
        if (c.sent_packed) {
            EXPECT_LT(p.output().size(), c.input.size());
            const bytes out(p.output().begin(), p.output().end());
            EXPECT_EQ(unpacked(out), c.input);
        }
    }
}

// The lengths add up to the content: 1 + 58 + 5 = 64. The first expectation pins the choices of
// the LZ4 compressor, so a library that compresses differently could fail it while the unpacking
// below still succeeds.
TEST(PackedContent, GoldenPackedForm) {
    // Magic, the size 64, then the LZ4 block: one literal, a match of 58 at offset 1, five literals.
    EXPECT_EQ(to_hex(packed(bytes(64, 'a'), 1)), "42 42 40 00 00 00 1F 61 01 00 27 50 61 61 61 61 61");
    packed_content::unpack_outcome outcome{};
    EXPECT_EQ(unpacked(hex("42 42 40 00 00 00 1F 61 01 00 27 50 61 61 61 61 61"), &outcome), bytes(64, 'a'));
    EXPECT_EQ(outcome, packed_content::unpack_outcome::unpacked);
}

TEST(PackedContent, ContentBeginningWithTheMagicAlwaysTravelsPacked) {
    // A stored content that is itself a valid packed form: sent raw it would come back unpacked.
    const bytes looks_packed = packed(bytes(64, 'a'), 1);
    const bytes short_magic = hex("42 42 01 00 00 00 10 78");
    // All three are shorter than 64 bytes and would stay raw without the magic. Packing may make
    // them longer: the two bytes 42 42 become a 6-byte header and a 3-byte block, 9 bytes in all.
    for (const bytes& content : {looks_packed, short_magic, hex("42 42")}) {
        SCOPED_TRACE(to_hex(content));
        for (int compression : {0, 1}) {
            const bytes sent = packed(content, compression);
            ASSERT_NE(sent, content);
            EXPECT_EQ(to_hex(bytes(sent.begin(), sent.begin() + 2)), "42 42");
            packed_content::unpack_outcome outcome{};
            EXPECT_EQ(unpacked(sent, &outcome), content);
            EXPECT_EQ(outcome, packed_content::unpack_outcome::unpacked);
        }
    }
    // One magic byte is not the magic.
    EXPECT_EQ(packed(hex("42 43 44"), 1), hex("42 43 44"));
}

TEST(PackedContent, UnpackHandsOnWhatDoesNotUnpackExactly) {
    struct unpack_case {
        const char* name;
        bytes input;
        packed_content::unpack_outcome outcome;
    };
    using o = packed_content::unpack_outcome;
    // The claimed size 65 passes the plausibility check, as 11 compressed bytes may yield up to 11
    // * 255 = 2805, and fails only because 64 bytes come out. A bare header has 0 compressed
    // bytes, so any nonzero size is too much. Five bytes cannot hold a header and count as raw,
    // not malformed.
    const unpack_case cases[] = {
        {"no magic", hex("41 42 40 00 00 00 1F 61"), o::raw},
        {"shorter than the header", hex("42 42 40 00 00"), o::raw},
        {"size does not match", hex("42 42 41 00 00 00 1F 61 01 00 27 50 61 61 61 61 61"), o::malformed},
        {"size 0", hex("42 42 00 00 00 00 1F 61"), o::malformed},
        {"size at the limit", hex("42 42 00 00 00 7E 1F 61"), o::malformed},
        // 2 GiB - 1 claimed from 11 compressed bytes: refused before any allocation.
        {"size beyond what the bytes can produce", hex("42 42 FF FF FF 7D 1F 61 01 00 27 50 61 61 61 61 61"),
         o::malformed},
        {"corrupt block", hex("42 42 40 00 00 00 FF FF FF FF FF"), o::malformed},
        {"header only", hex("42 42 40 00 00 00"), o::malformed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        packed_content p(c.input, 1);
        EXPECT_EQ(p.unpack(), c.outcome);
        // The same address and length show that the input is handed on as a view, with no copy
        // made.
        EXPECT_EQ(p.output().data(), c.input.data());
        EXPECT_EQ(p.output().size(), c.input.size());
        EXPECT_FALSE(p.buffer());
    }
}

#if MVL_ADDRESS_SANITIZER
// Limits the measurement to the unpacking, since the hooks stay installed and also see what the
// test framework allocates.
std::atomic<bool> watching{false};
std::atomic<std::size_t> largest_seen{0};

// Keeps the largest single block, not a total. A failed exchange reloads seen, so the loop ends
// once size is stored or another thread has recorded at least as much. It runs inside the
// allocator and must not allocate.
void note_allocation(const volatile void*, std::size_t size) {
    if (!watching.load(std::memory_order_relaxed)) return;
    std::size_t seen = largest_seen.load();
    while (size > seen && !largest_seen.compare_exchange_weak(seen, size)) {
    }
}
void note_release(const volatile void*) {}

// Whether unpacking input allocates no block of more than `limit` bytes and gives `expected`.
bool unpacks_within(const bytes& input, std::size_t limit, packed_content::unpack_outcome expected) {
    // A static local, so repeated calls install the hooks once per process.
    static const bool installed =
        __sanitizer_install_malloc_and_free_hooks(note_allocation, note_release) != 0;
    EXPECT_TRUE(installed);
    largest_seen = 0;
    watching = true;
    packed_content p(input, 1);
    const auto outcome = p.unpack();
    watching = false;
    return outcome == expected && largest_seen.load() <= limit;
}
#else
// Reads the VmSize line of /proc, which is in kB, and returns bytes. Gives 0 when the line is not
// found, which the caller's expectation reports.
std::size_t virtual_size() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
    }
    return 0;
}

// The same in a child whose address space has only `limit` bytes to spare: an allocation beyond
// them fails there, and the child does not exit cleanly.
bool unpacks_within(const bytes& input, std::size_t limit, packed_content::unpack_outcome expected) {
    // Measured before the fork: the child starts with a copy of this address space, so base +
    // limit leaves it about limit bytes to grow.
    const std::size_t base = virtual_size();
    EXPECT_GT(base, 0u);
    const pid_t child = ::fork();
    if (child == 0) {
        const rlimit room{base + limit, base + limit};
        if (::setrlimit(RLIMIT_AS, &room) != 0) ::_exit(3);
        // The child leaves through _exit() so that it runs no exit handlers and flushes no output
        // inherited from the test process. Code 0 means the expected outcome, 1 another outcome, 2
        // an exception such as std::bad_alloc, and 3 that the limit could not be set.
        try {
            packed_content p(input, 1);
            ::_exit(p.unpack() == expected ? 0 : 1);
        } catch (...) {
            ::_exit(2);
        }
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal counts as a failure too, not only one with a nonzero code.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
#endif

// A stored size the compressed bytes cannot produce is refused before the block for it is
// allocated: 17 bytes that claim 2 GiB allocate nothing near that.
TEST(PackedContent, ImplausibleSizeIsRefusedBeforeItsAllocation) {
    using o = packed_content::unpack_outcome;
    EXPECT_TRUE(
        unpacks_within(hex("42 42 FF FF FF 7D 1F 61 01 00 27 50 61 61 61 61 61"), 64 << 20, o::malformed));
    // Claims 1 GiB, well below size_limit, so it is the expansion check that has to refuse it: 11
    // compressed bytes allow 2805.
    EXPECT_TRUE(
        unpacks_within(hex("42 42 00 00 00 40 1F 61 01 00 27 50 61 61 61 61 61"), 64 << 20, o::malformed));
    // A plausible size is allocated and unpacked, within the same limit.
    const bytes content(100'000, 0x61);
    packed_content p(content, 1);
    p.pack();
    const bytes sent(p.output().begin(), p.output().end());
    // Makes sure the content really was packed; a raw one would give the outcome raw below and
    // test no allocation.
    ASSERT_LT(sent.size(), content.size());
    EXPECT_TRUE(unpacks_within(sent, 64 << 20, o::unpacked));
}

}  // namespace
}  // namespace mvl::client
