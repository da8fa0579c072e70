/*
 * Computes Skein-256 hashes incrementally, with everything that changes held in the caller's
 * state. Starting a hash sets the chaining value, either from a stored table or by compressing a
 * configuration block; appending data compresses full blocks but holds the last one back;
 * finishing compresses that block with the Final flag and then derives the output from counter
 * blocks. All of these stages go through process_blocks, which reads the tweak to tell them apart.
 * The calls must run init, any number of update, then final, and a finished state needs init again
 * because final overwrites the chaining value.
 */
#include "runtime/crypto/skein256.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace mvl::util::skein256 {

namespace {

// XORed with the four chaining words to give the fifth key word.
constexpr std::uint64_t key_schedule_parity = 0x1BD11BDAA9FC1A22ULL;
// 72 rounds; the two rotations of each Threefish-256 round (version 1.3), repeating every eight:
// {14, 16}, {52, 57}, {23, 40}, {5, 37}, {25, 33}, {46, 12}, {58, 22}, {32, 32}.

// Block types and flags live in the tweak's second word.
constexpr std::uint64_t type_config = 4;
constexpr std::uint64_t type_message = 48;
constexpr std::uint64_t type_output = 63;
// The flags sit just above the type, which fills bits 56 to 61. The first message block has 48 <<
// 56 with this flag, 0x7000000000000000.
constexpr std::uint64_t flag_first = 1ULL << 62;
constexpr std::uint64_t flag_final = 1ULL << 63;
constexpr std::uint64_t type_word(std::uint64_t type) {
    return type << 56;
}

// Chaining values of the standard configuration block for the common output lengths.
constexpr std::uint64_t iv_128[4] = {0xE1111906964D7260ULL, 0x883DAAA77C8D811CULL, 0x10080DF491960F7AULL,
                                     0xCCF7DDE5B45BC1C2ULL};
constexpr std::uint64_t iv_160[4] = {0x1420231472825E98ULL, 0x2AC4E9A25A77E590ULL, 0xD47A58568838D63EULL,
                                     0x2DD2E4968586AB7DULL};
constexpr std::uint64_t iv_224[4] = {0xC6098A8C9AE5EA0BULL, 0x876D568608C5191CULL, 0x99CB88D7D7F53884ULL,
                                     0x384BDDB1AEDDB5DEULL};
constexpr std::uint64_t iv_256[4] = {0xFC9DA860D048B449ULL, 0x2FCA66479FA7D833ULL, 0xB33BC3896656840FULL,
                                     0x6A54E920FDE8DA69ULL};

// n must be 1 to 63, since 0 would shift by 64, which is undefined. The rotations used here run
// from 5 to 58.
inline std::uint64_t rotl(std::uint64_t x, unsigned n) {
    return (x << n) | (x >> (64 - n));
}

// memcpy allows an input pointer of any alignment; the swap makes the word little-endian on every
// host.
inline std::uint64_t load_le(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

inline void store_le(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Processes `count` consecutive blocks, each adding `bytes_per_block` to the position.
void process_blocks(state& s, const std::uint8_t* in, std::size_t count, std::uint64_t bytes_per_block) {
    for (; count > 0; --count, in += block_bytes) {
        // The position is advanced before encrypting, so it counts the bytes up to and including
        // this block. A 33-byte message is compressed at position 32 and then at position 33.
        s.tweak[0] += bytes_per_block;
        std::uint64_t ks[5];
        std::uint64_t ts[3];
        ks[4] = key_schedule_parity;
        for (int i = 0; i < 4; ++i) {
            ks[i] = s.chain[i];
            ks[4] ^= ks[i];
        }
        ts[0] = s.tweak[0];
        ts[1] = s.tweak[1];
        ts[2] = ts[0] ^ ts[1];

        std::uint64_t w[4];
        for (int i = 0; i < 4; ++i) w[i] = load_le(in + 8 * i);
        // Subkey 0 goes in before the first round; its round number is 0, so nothing extra is
        // added to x3.
        std::uint64_t x0 = w[0] + ks[0], x1 = w[1] + ks[1] + ts[0], x2 = w[2] + ks[2] + ts[1],
                      x3 = w[3] + ks[3];

        // Eight rounds per pass with constant rotations, a subkey after every four.
#pragma GCC unroll 9
        for (std::uint64_t k = 1; k < 19; k += 2) {
            x0 += x1;
            x1 = rotl(x1, 14) ^ x0;
            x2 += x3;
            x3 = rotl(x3, 16) ^ x2;
            // The words stay in place and the pairing alternates instead: x0 with x1 and x2 with
            // x3 in one round, x0 with x3 and x2 with x1 in the next.
            x0 += x3;
            x3 = rotl(x3, 52) ^ x0;
            x2 += x1;
            x1 = rotl(x1, 57) ^ x2;
            x0 += x1;
            x1 = rotl(x1, 23) ^ x0;
            x2 += x3;
            x3 = rotl(x3, 40) ^ x2;
            x0 += x3;
            x3 = rotl(x3, 5) ^ x0;
            x2 += x1;
            x1 = rotl(x1, 37) ^ x2;
            // Key words rotate modulo 5 and tweak words modulo 3. For k = 1 the additions are
            // ks[1], ks[2] + ts[1], ks[3] + ts[2] and ks[4] + 1.
            x0 += ks[k % 5];
            x1 += ks[(k + 1) % 5] + ts[k % 3];
            x2 += ks[(k + 2) % 5] + ts[(k + 1) % 3];
            x3 += ks[(k + 3) % 5] + k;
            x0 += x1;
            x1 = rotl(x1, 25) ^ x0;
            x2 += x3;
            x3 = rotl(x3, 33) ^ x2;
            x0 += x3;
            x3 = rotl(x3, 46) ^ x0;
            x2 += x1;
            x1 = rotl(x1, 12) ^ x2;
            x0 += x1;
            x1 = rotl(x1, 58) ^ x0;
            x2 += x3;
            x3 = rotl(x3, 22) ^ x2;
            x0 += x3;
            x3 = rotl(x3, 32) ^ x0;
            x2 += x1;
            x1 = rotl(x1, 32) ^ x2;
            const std::uint64_t j = k + 1;
            x0 += ks[j % 5];
            x1 += ks[(j + 1) % 5] + ts[j % 3];
            x2 += ks[(j + 2) % 5] + ts[(j + 1) % 3];
            x3 += ks[(j + 3) % 5] + j;
        }
        // XORing the plaintext block back in makes the step one-way; the cipher alone could be run
        // backwards.
        s.chain[0] = x0 ^ w[0];
        s.chain[1] = x1 ^ w[1];
        s.chain[2] = x2 ^ w[2];
        s.chain[3] = x3 ^ w[3];
        // Only the first block of a stage carries the First flag, so it is dropped once a block
        // has been compressed.
        s.tweak[1] &= ~flag_first;
    }
}

// Begins a new stage at position 0 and leaves the chaining value alone, which is what links one
// stage to the next.
void start(state& s, std::uint64_t type) {
    s.tweak[0] = 0;
    s.tweak[1] = type_word(type) | flag_first;
    s.buffered = 0;
}

}  // namespace

int init(state& s, std::uint32_t output_bits) noexcept {
    s.output_bits = output_bits;
    const std::uint64_t* iv = nullptr;
    switch (output_bits) {
        case 128:
            iv = iv_128;
            break;
        case 160:
            iv = iv_160;
            break;
        case 224:
            iv = iv_224;
            break;
        case 256:
            iv = iv_256;
            break;
        default:
            break;
    }
    if (iv != nullptr) {
        std::copy(iv, iv + 4, s.chain.begin());
    } else {
        // Schema "SHA3", version 1, the output length, tree parameters 0.
        std::uint8_t config[block_bytes] = {};
        store_le(config, 0x0000000133414853ULL);
        // Since the output length is hashed in, a shorter hash is not a prefix of a longer one.
        store_le(config + 8, output_bits);
        s.chain = {};
        start(s, type_config);
        s.tweak[1] |= flag_final;
        process_blocks(s, config, 1, block_bytes);
    }
    // Both branches leave only the chaining value behind; this call resets the position and flags
    // that the configuration block used.
    start(s, type_message);
    return 0;
}

// Buffers up to 32 bytes and compresses a block only once a later byte is known to exist. With
// length 0 it returns before touching the pointer, so an empty span's data may be passed.
int update(state& s, const void* bytes, std::size_t length) noexcept {
    auto in = static_cast<const std::uint8_t*>(bytes);
    if (length == 0) return 0;
    // Strictly greater: input that exactly fills the block is only buffered.
    if (s.buffered + length > block_bytes) {
        if (s.buffered != 0) {
            // Zero when the block is already full. At least one input byte is left over
            // afterwards, because buffered + length exceeds 32.
            const std::size_t take = block_bytes - s.buffered;
            std::memcpy(s.block.data() + s.buffered, in, take);
            in += take;
            length -= take;
            process_blocks(s, s.block.data(), 1, block_bytes);
            s.buffered = 0;
        }
        // Keep the last block (even a full one) for final.
        if (length > block_bytes) {
            // The - 1 holds back a full last block: 64 bytes give 1 block and leave 32, while 65
            // give 2 and leave 1.
            const std::size_t blocks = (length - 1) / block_bytes;
            process_blocks(s, in, blocks, block_bytes);
            in += blocks * block_bytes;
            length -= blocks * block_bytes;
        }
    }
    // At most 32 bytes in total reach this point, so the copy fits the block.
    std::memcpy(s.block.data() + s.buffered, in, length);
    s.buffered += static_cast<std::uint32_t>(length);
    return 0;
}

int final(state& s, std::uint8_t* out) noexcept {
    s.tweak[1] |= flag_final;
    // Clears bytes left from earlier blocks. An empty message becomes one block of zeros at
    // position 0.
    std::fill(s.block.begin() + s.buffered, s.block.end(), std::uint8_t{0});
    // Counts the real bytes without the padding, so a message and the same message with a zero
    // appended hash differently.
    process_blocks(s, s.block.data(), 1, s.buffered);

    // Rounds up to whole bytes: 13 bits give (13 + 7) / 8 = 2.
    const std::size_t out_bytes = (static_cast<std::size_t>(s.output_bits) + 7) / 8;
    // Each output block has to start from this same value, but process_blocks overwrites s.chain,
    // hence the copy.
    const auto chain = s.chain;
    for (std::uint64_t counter = 0; counter * block_bytes < out_bytes; ++counter) {
        std::uint8_t counter_block[block_bytes] = {};
        store_le(counter_block, counter);
        s.chain = chain;
        start(s, type_output);
        s.tweak[1] |= flag_final;
        // The position advances by 8, the size of the counter, not by the padded 32 bytes.
        process_blocks(s, counter_block, 1, sizeof(std::uint64_t));
        std::uint8_t produced[block_bytes];
        for (int i = 0; i < 4; ++i) store_le(produced + 8 * i, s.chain[i]);
        const std::size_t offset = counter * block_bytes;
        // Cuts the last block short: 160 bits copy 20 of the 32 bytes, and 512 bits copy 32 twice.
        std::memcpy(out + offset, produced, std::min(block_bytes, out_bytes - offset));
    }
    return 0;
}

std::array<std::uint8_t, 32> digest(std::span<const std::uint8_t> bytes) noexcept {
    state s;
    init(s, 256);
    update(s, bytes.data(), bytes.size());
    std::array<std::uint8_t, 32> out{};
    final(s, out.data());
    return out;
}

}  // namespace mvl::util::skein256
