// The frame reader against golden bytes, the framing faults it must survive, and generated files.
#include "tools/import/itch_decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "tests/itch/itch_writer.h"

namespace mvl::itch {
namespace {

using bytes = std::vector<std::uint8_t>;

// Whole seconds, so the nanoseconds of a key are those of the message alone.
constexpr mvl_timespec_t base{1'614'556'800, 0};  // 2021-03-01

// Every frame of the input: what next() answered, and the counters at the end.
struct walk {
    // Includes the final end result, so it is longer than messages even when every frame decodes.
    std::vector<frame_result> results;
    std::vector<message> messages;
    read_counters counters;
    std::uint64_t end_offset = 0;
};

// Reads until end, which is recorded before the loop stops. Each turn starts with a fresh message,
// so no field of an earlier frame can show up in a later one.
walk read_all(const bytes& input) {
    walk w;
    frame_reader reader(input.data(), input.size());
    for (;;) {
        message m;
        const frame_result r = reader.next(m, w.counters);
        w.results.push_back(r);
        if (r == frame_result::decoded) w.messages.push_back(m);
        if (r == frame_result::end) break;
    }
    w.end_offset = reader.offset();
    return w;
}

TEST(ItchDecoder, GoldenAddOrder) {
    // Hand-written bytes, independent of the testing encoder: length 0x24 (36), type 'A', locate
    // 1, tracking number 2, a six-byte time, reference 0x2A (42), side 'B', 0x64 (100) shares, the
    // padded stock, and price 0x0012D687 (1234567 ten-thousandths).
    const bytes frame = {0x00, 0x24, 0x41, 0x00, 0x01, 0x00, 0x02, 0x03, 0x46, 0x30, 0xB8, 0xA0, 0x01,
                         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2A, 0x42, 0x00, 0x00, 0x00, 0x64,
                         0x41, 0x41, 0x50, 0x4C, 0x20, 0x20, 0x20, 0x20, 0x00, 0x12, 0xD6, 0x87};
    const walk w = read_all(frame);
    ASSERT_EQ(w.messages.size(), 1u);
    const auto* a = std::get_if<add_order>(&w.messages[0]);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->stock_locate, 1);
    EXPECT_EQ(a->tracking_number, 2);
    EXPECT_EQ(a->timestamp, 3'600'000'000'001u);
    EXPECT_EQ(a->order_reference_number, 42u);
    EXPECT_EQ(a->buy_sell_indicator, 'B');
    EXPECT_EQ(a->shares, 100u);
    EXPECT_EQ(std::string(a->stock.data(), 8), "aapl    ");
    // Exact equality holds: 1234567 and 10000 are both exact doubles, so the division rounds to
    // the same value as the literal.
    EXPECT_EQ(a->price, 123.4567);
    EXPECT_EQ(w.counters.decoded_messages, 1u);
    // The two-byte prefix is not counted here, though end_offset includes it: 36 against 38.
    EXPECT_EQ(w.counters.decoded_bytes, 36u);
    EXPECT_EQ(w.counters.damaged_frames, 0u);
    EXPECT_EQ(w.end_offset, frame.size());

    const symbol_directory directory;
    const message_key_result key = message_key(directory, base, w.messages[0]);
    EXPECT_EQ(key.symbol, "aapl");
    EXPECT_EQ(key.timestamp.tv_sec, base.tv_sec + 3600);
    EXPECT_EQ(key.timestamp.tv_nsec, 1);
}

TEST(ItchDecoder, KeysByKind) {
    stock_directory r;
    r.stock_locate = 7;
    r.timestamp = 5'000'000'000;
    r.stock = testing::stock_text("MSFT");
    order_delete d;
    d.stock_locate = 7;
    d.timestamp = 1'999'999'999;
    order_executed unknown_locate;
    unknown_locate.stock_locate = 8;
    bytes input;
    for (const message& m : {message(r), message(d), message(unknown_locate)}) {
        const bytes f = testing::encode_frame(m);
        input.insert(input.end(), f.begin(), f.end());
    }
    const walk w = read_all(input);
    ASSERT_EQ(w.messages.size(), 3u);
    symbol_directory directory;
    // The directory message is keyed at the base itself, whatever its own time.
    const message_key_result rk = message_key(directory, base, w.messages[0]);
    EXPECT_EQ(rk.symbol, "msft");
    EXPECT_EQ(rk.timestamp.tv_sec, base.tv_sec);
    EXPECT_EQ(rk.timestamp.tv_nsec, 0);
    // Same locate as the directory message, but decoding alone registers nothing, so the symbol is
    // empty until register_symbol() runs.
    EXPECT_EQ(message_key(directory, base, w.messages[1]).symbol, "");
    EXPECT_TRUE(directory.register_symbol(7, rk.symbol));
    EXPECT_FALSE(directory.register_symbol(7, "other"));
    const message_key_result dk = message_key(directory, base, w.messages[1]);
    EXPECT_EQ(dk.symbol, "msft");
    EXPECT_EQ(dk.timestamp.tv_sec, base.tv_sec + 1);
    EXPECT_EQ(dk.timestamp.tv_nsec, 999'999'999);
    EXPECT_EQ(message_key(directory, base, w.messages[2]).symbol, "");
    // next() does not decode this kind, so the message is built directly.
    EXPECT_EQ(message_key(directory, base, message(system_event{})).symbol, "");
}

TEST(ItchDecoder, FieldConversions) {
    add_order_with_attribution f;
    f.price = 0;
    // The inner space ends the symbol at "ab"; the C after it is dropped.
    f.stock = {'A', 'B', ' ', 'C', ' ', ' ', ' ', ' '};
    // '@' comes just before 'A' and '[' just after 'Z', so a range wrong by one at either end
    // would change them.
    f.attribution = {'\xC9', 'Z', '[', '@'};
    bytes input = testing::encode_frame(f);
    // The largest price field, written by hand: 4294967295 ten-thousandths.
    input[2 + 32] = input[2 + 33] = input[2 + 34] = input[2 + 35] = 0xFF;
    trade_cross q;
    // Needs 33 bits, so a result cut to 32 bits would show as 0x23456789.
    q.shares = 0x1'2345'6789ull;
    q.cross_type = 'O';
    q.stock = {'E', 'I', 'G', 'H', 'T', 'L', 'T', 'R'};
    const bytes qf = testing::encode_frame(q);
    input.insert(input.end(), qf.begin(), qf.end());
    const walk w = read_all(input);
    ASSERT_EQ(w.messages.size(), 2u);
    const auto& got = std::get<add_order_with_attribution>(w.messages[0]);
    EXPECT_EQ(got.price, 429496.7295);
    // Only A-Z are lowered: bytes from 0x80 and the neighbours of the letters stay as they are.
    EXPECT_EQ(std::string(got.attribution.data(), 4), "\xC9z[@");
    EXPECT_EQ(symbol_of(got.stock), "ab");
    const auto& cross = std::get<trade_cross>(w.messages[1]);
    EXPECT_EQ(cross.shares, 0x1'2345'6789ull);
    EXPECT_EQ(cross.cross_type, 'O');
    EXPECT_EQ(symbol_of(cross.stock), "eightltr");
}

TEST(ItchDecoder, Framing) {
    order_delete d;
    d.order_reference_number = 9;
    const bytes good = testing::encode_frame(d);
    const auto cat = [](std::initializer_list<bytes> parts) {
        bytes out;
        for (const bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // Five bytes above and one below order_delete::size: the first decodes with its surplus
    // ignored, the second is skipped and damaged.
    bytes longer = testing::encode_frame(d, order_delete::size + 5);
    bytes shorter = testing::encode_frame(d, order_delete::size - 1);
    // One byte short of what its prefix announces, unlike shorter, whose prefix agrees with its
    // bytes.
    bytes cut = good;
    cut.pop_back();
    using fr = frame_result;
    struct framing {
        const char* name;
        bytes input;
        std::vector<fr> results;
        std::uint64_t skipped;
        std::uint64_t damaged;
        std::uint64_t first_damage;
    };
    // A bad frame that can be stepped over counts as both skipped and damaged, while a cut tail
    // counts as damaged only, because next() returns end for it. Unknown kinds are skipped without
    // damage; 'a' among them shows that the type letter is matched by exact case.
    const framing cases[] = {
        {"empty", {}, {fr::end}, 0, 0, no_damage},
        {"one lone byte", {0x00}, {fr::end}, 0, 1, 0},
        {"length above what is left", {0x00, 0x30, 'D', 1, 2}, {fr::end}, 0, 1, 0},
        {"zero length, then a good frame",
         cat({{0x00, 0x00}, good}),
         {fr::skipped, fr::decoded, fr::end},
         1,
         1,
         0},
        {"decoded kind shorter than its size",
         cat({shorter, good}),
         {fr::skipped, fr::decoded, fr::end},
         1,
         1,
         0},
        {"longer frame moves by its length",
         cat({longer, good}),
         {fr::decoded, fr::decoded, fr::end},
         0,
         0,
         no_damage},
        {"unknown kinds",
         cat({{0x00, 0x03, 'S', 1, 2}, {0x00, 0x01, 'a'}, {0x00, 0x02, 0xFF, 0}, good}),
         {fr::skipped, fr::skipped, fr::skipped, fr::decoded, fr::end},
         3,
         0,
         no_damage},
        {"a cut tail after a good frame", cat({good, cut}), {fr::decoded, fr::end}, 0, 1, good.size()},
    };
    for (const framing& c : cases) {
        SCOPED_TRACE(c.name);
        const walk w = read_all(c.input);
        EXPECT_EQ(w.results, c.results);
        EXPECT_EQ(w.counters.skipped_messages, c.skipped);
        EXPECT_EQ(w.counters.damaged_frames, c.damaged);
        EXPECT_EQ(w.counters.first_damage_offset, c.first_damage);
        // Holds for cut tails too, since next() moves past whatever is left.
        EXPECT_EQ(w.end_offset, c.input.size());
        // std::get throws if a frame decoded as any other kind, and the 9 shows that the reader
        // was lined up on the frame.
        for (const message& m : w.messages) EXPECT_EQ(std::get<order_delete>(m).order_reference_number, 9u);
    }
}

// What a correct reading thread makes of a generated file: rows per symbol and table.
std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> rows_of(const bytes& file,
                                                                       read_counters& counters) {
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> rows;
    symbol_directory directory;
    frame_reader reader(file.data(), file.size());
    // Reused for every frame, so it may still hold an earlier message after a skipped one; the
    // check for decoded keeps that from being counted twice.
    message m;
    for (frame_result r; (r = reader.next(m, counters)) != frame_result::end;) {
        if (r != frame_result::decoded) continue;
        const message_key_result key = message_key(directory, base, m);
        // A locate not registered by this point in the file gives no symbol and so no row.
        if (key.symbol.empty()) continue;
        if (const auto* sd = std::get_if<stock_directory>(&m)) {
            // The result is ignored: with a repeated locate the first symbol stays.
            directory.register_symbol(sd->stock_locate, key.symbol);
            continue;
        }
        // Rows are split by the alternative's position in message, so reordering the variant
        // changes the counts: index 17 and above go to the second number, compared with
        // trades_rows().
        const std::size_t i = m.index();
        (i >= 17 ? rows[key.symbol].second : rows[key.symbol].first) += 1;
    }
    return rows;
}

TEST(ItchDecoder, GeneratedFilesDecodeToTheirSummary) {
    struct knobbed {
        const char* name;
        testing::file_knobs knobs;
    };
    testing::file_knobs all;
    all.seed = 99;
    all.unsorted_times = all.repeated_locate = all.inner_space = all.high_bytes = all.unknown_types =
        all.longer_frames = all.short_frame = all.zero_length = all.cut_tail = true;
    const knobbed cases[] = {{"plain", {}}, {"every knob", all}};
    for (const knobbed& c : cases) {
        SCOPED_TRACE(c.name);
        testing::file_summary summary;
        const bytes file = testing::write_itch_file(c.knobs, summary);
        read_counters counters;
        const auto rows = rows_of(file, counters);
        EXPECT_EQ(counters.skipped_messages, summary.skipped);
        EXPECT_EQ(counters.damaged_frames, summary.damaged);
        // A cut tail is in neither count, as it yields end rather than skipped.
        EXPECT_EQ(counters.decoded_messages + counters.skipped_messages, summary.frames);
        for (const auto& [symbol, s] : summary.symbols) {
            SCOPED_TRACE(symbol);
            const auto found = rows.find(symbol);
            const std::pair<std::uint64_t, std::uint64_t> got =
                found == rows.end() ? std::pair<std::uint64_t, std::uint64_t>{0, 0} : found->second;
            EXPECT_EQ(got.first, s.orders_rows());
            EXPECT_EQ(got.second, s.trades_rows());
        }
        // The loop visits only expected symbols, so this catches extra ones in rows.
        EXPECT_EQ(rows.size(), summary.symbols.size());
    }
}

}  // namespace
}  // namespace mvl::itch
