/*
 * Cuts length-prefixed frames out of a byte range, turns the known kinds into typed messages, and
 * derives a symbol and time for a message. next() isolates one frame, decode_frame() picks the
 * kind from the type byte, decode_as() checks the length once, and a decode() overload draws the
 * fields through one field_reader. That reader has no bounds checks and only moves forward, so the
 * statement order in each overload is the byte layout itself. message_key() can find a symbol by
 * locate only after the caller has registered it from a stock_directory message.
 */
#include "tools/import/itch_decoder.h"

#include <cstring>

namespace mvl::itch {

namespace {

// Reads fields in order from a frame already known to hold the kind's whole layout.
class field_reader {
public:
    explicit field_reader(const std::uint8_t* p) noexcept : p_(p + 1) {}  // past the type byte

    // Big-endian: each step shifts the earlier bytes up, so 00 12 D6 87 becomes 0x0012D687, which
    // is 1234567. Up to eight bytes fit the result.
    template <std::size_t n>
    std::uint64_t number() noexcept {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < n; ++i) v = (v << 8) | p_[i];
        p_ += n;
        return v;
    }
    std::uint16_t u16() noexcept { return static_cast<std::uint16_t>(number<2>()); }
    std::uint32_t u32() noexcept { return static_cast<std::uint32_t>(number<4>()); }
    std::uint64_t u64() noexcept { return number<8>(); }
    // The wire holds ten-thousandths: 1234567 becomes 123.4567. A double holds any 32-bit integer
    // exactly, so only the division rounds.
    double price() noexcept { return static_cast<double>(u32()) / 10000.0; }
    char character() noexcept { return static_cast<char>(*p_++); }
    // The array's length sets how many bytes are consumed, so resizing a message's array shifts
    // every field read after it. Padding spaces are kept.
    template <std::size_t n>
    void lowered(std::array<char, n>& out) noexcept {
        for (std::size_t i = 0; i < n; ++i) out[i] = lower_ascii(static_cast<char>(p_[i]));
        p_ += n;
    }
    void read_header(header& h) noexcept {
        h.stock_locate = u16();
        h.tracking_number = u16();
        h.timestamp = number<6>();
    }

private:
    const std::uint8_t* p_;
};

void decode(field_reader& in, stock_directory& m) {
    in.read_header(m);
    in.lowered(m.stock);
    m.market_category = in.character();
    m.financial_status_indicator = in.character();
    m.round_lot_size = in.u32();
    m.round_lots_only = in.character();
    m.issue_classification = in.character();
    in.lowered(m.issue_sub_type);
    m.authenticity = in.character();
    m.short_sale_threshold_indicator = in.character();
    m.ipo_flag = in.character();
    m.luld_reference_price_tier = in.character();
    m.etp_flag = in.character();
    m.etp_leverage_factor = in.u32();
    m.inverse_indicator = in.character();
}

// The layout common to both add kinds, 36 bytes with the type byte; the attribution follows it, so
// that overload reads it last.
template <class Add>
void decode_add(field_reader& in, Add& m) {
    in.read_header(m);
    m.order_reference_number = in.u64();
    m.buy_sell_indicator = in.character();
    m.shares = in.u32();
    in.lowered(m.stock);
    m.price = in.price();
}

void decode(field_reader& in, add_order& m) {
    decode_add(in, m);
}

void decode(field_reader& in, add_order_with_attribution& m) {
    decode_add(in, m);
    in.lowered(m.attribution);
}

void decode(field_reader& in, order_executed& m) {
    in.read_header(m);
    m.order_reference_number = in.u64();
    m.executed_shares = in.u32();
    m.match_number = in.u64();
}

void decode(field_reader& in, order_executed_with_price& m) {
    in.read_header(m);
    m.order_reference_number = in.u64();
    m.executed_shares = in.u32();
    m.match_number = in.u64();
    m.printable = in.character();
    m.execution_price = in.price();
}

void decode(field_reader& in, order_cancel& m) {
    in.read_header(m);
    m.order_reference_number = in.u64();
    m.cancelled_shares = in.u32();
}

void decode(field_reader& in, order_delete& m) {
    in.read_header(m);
    m.order_reference_number = in.u64();
}

void decode(field_reader& in, order_replace& m) {
    in.read_header(m);
    m.original_order_reference_number = in.u64();
    m.new_order_reference_number = in.u64();
    m.shares = in.u32();
    m.price = in.price();
}

void decode(field_reader& in, trade_non_cross& m) {
    in.read_header(m);
    m.order_reference_number = in.u64();
    m.buy_sell_indicator = in.character();
    m.shares = in.u32();
    in.lowered(m.stock);
    m.price = in.price();
    m.match_number = in.u64();
}

void decode(field_reader& in, trade_cross& m) {
    in.read_header(m);
    // Eight bytes here, where the other kinds carry four; u32() would misplace every later field.
    m.shares = in.u64();
    in.lowered(m.stock);
    m.cross_price = in.price();
    m.match_number = in.u64();
    m.cross_type = in.character();
}

void decode(field_reader& in, broken_trade& m) {
    in.read_header(m);
    m.match_number = in.u64();
}

// Decodes the frame as Kind when it is long enough; false when it is too short to hold it.
template <class Kind>
bool decode_as(const std::uint8_t* frame, std::uint64_t length, message& out) {
    // The size must count the type byte, as the frame length does. Extra bytes are ignored, and
    // out keeps its former value on failure because emplace comes after the check.
    if (length < Kind::size) return false;
    field_reader in(frame);
    decode(in, out.emplace<Kind>());
    return true;
}

// -1: not a decoded kind; 0: too short; 1: decoded.
int decode_frame(const std::uint8_t* frame, std::uint64_t length, message& out) {
    switch (frame[0]) {
        case 'R':
            return decode_as<stock_directory>(frame, length, out);
        case 'A':
            return decode_as<add_order>(frame, length, out);
        case 'F':
            return decode_as<add_order_with_attribution>(frame, length, out);
        case 'E':
            return decode_as<order_executed>(frame, length, out);
        case 'C':
            return decode_as<order_executed_with_price>(frame, length, out);
        case 'X':
            return decode_as<order_cancel>(frame, length, out);
        case 'D':
            return decode_as<order_delete>(frame, length, out);
        case 'U':
            return decode_as<order_replace>(frame, length, out);
        case 'P':
            return decode_as<trade_non_cross>(frame, length, out);
        case 'Q':
            return decode_as<trade_cross>(frame, length, out);
        case 'B':
            return decode_as<broken_trade>(frame, length, out);
        default:
            return -1;
    }
}

}  // namespace

void frame_reader::damaged(read_counters& counters, std::uint64_t offset) const noexcept {
    ++counters.damaged_frames;
    if (counters.first_damage_offset == no_damage) counters.first_damage_offset = offset;
}

frame_result frame_reader::next(message& out, read_counters& counters) noexcept {
    if (remaining_ == 0) return frame_result::end;
    // Taken before the position moves, so damage is reported at the frame's length prefix.
    const std::uint64_t frame_offset = offset();
    // With a lone byte handled here, remaining_ - 2 below cannot wrap.
    if (remaining_ < 2) {
        damaged(counters, frame_offset);
        position_ += remaining_;
        remaining_ = 0;
        return frame_result::end;
    }
    const std::uint64_t length = (std::uint64_t{position_[0]} << 8) | position_[1];
    if (length > remaining_ - 2) {
        // A cut tail: nothing after the length prefix is trusted, and nothing more is read.
        damaged(counters, frame_offset);
        position_ += remaining_;
        remaining_ = 0;
        return frame_result::end;
    }
    const std::uint8_t* frame = position_ + 2;
    // Moving on before decoding keeps the next call at a prefix whatever the outcome: a frame of
    // length 24 moves 26 bytes even if its kind reads 19.
    position_ += 2 + length;
    remaining_ -= 2 + length;
    // At length 0, frame[0] would be the next frame's first byte or lie past the end.
    const int decoded = length == 0 ? 0 : decode_frame(frame, length, out);
    if (decoded != 1) {
        if (decoded == 0) damaged(counters, frame_offset);
        ++counters.skipped_messages;
        return frame_result::skipped;
    }
    counters.decoded_bytes += length;
    ++counters.decoded_messages;
    return frame_result::decoded;
}

bool symbol_directory::register_symbol(std::uint16_t locate, std::string_view symbol) {
    // A separate flag, not an empty string, marks a locate as taken, so even an empty symbol
    // blocks later ones. Every 16-bit locate is a valid index.
    if (known_[locate]) return false;
    symbols_[locate].assign(symbol);
    known_[locate] = true;
    return true;
}

mvl_timespec_t add_nanoseconds(mvl_timespec_t base, std::uint64_t nanoseconds) noexcept {
    base.tv_sec += static_cast<std::int64_t>(nanoseconds / 1'000'000'000);
    base.tv_nsec += static_cast<std::int64_t>(nanoseconds % 1'000'000'000);
    // One carry is enough if base.tv_nsec starts in 0..999999999, as the sum then stays below two
    // seconds. For 600000000 plus 1700000000, the seconds gain 1, the sum is 1300000000, and the
    // carry leaves 300000000 with the seconds up by 2.
    if (base.tv_nsec >= 1'000'000'000) {
        base.tv_nsec -= 1'000'000'000;
        ++base.tv_sec;
    }
    return base;
}

std::string_view symbol_of(const stock_field& stock) noexcept {
    const std::string_view text(stock.data(), stock.size());
    // Without a space find() gives npos and substr() keeps all the characters. The view points
    // into the argument, which must outlive it.
    return text.substr(0, text.find(' '));
}

message_key_result message_key(const symbol_directory& directory, mvl_timespec_t base, const message& m) {
    return std::visit(
        [&]<class Kind>(const Kind& k) -> message_key_result {
            // Tested first because stock_directory also has the header: the general branch below
            // would look up a locate that this very message is meant to register.
            if constexpr (std::is_same_v<Kind, stock_directory>) {
                return {std::string(symbol_of(k.stock)), base};
            } else if constexpr (std::is_same_v<Kind, add_order> ||
                                 std::is_same_v<Kind, add_order_with_attribution>) {
                return {std::string(symbol_of(k.stock)), add_nanoseconds(base, k.timestamp)};
            } else if constexpr (std::is_base_of_v<header, Kind>) {
                // Trades that carry a stock field of their own still come here and use the
                // directory.
                return {std::string(directory.lookup_symbol(k.stock_locate)),
                        add_nanoseconds(base, k.timestamp)};
            } else {
                return {std::string(), base};
            }
        },
        m);
}

}  // namespace mvl::itch
