/*
 * Turns ITCH message structs into big-endian frames and strings random ones together into a whole
 * file, keeping count of what a correct import should find. encode_frame picks a body overload for
 * the message, which lays the fields out through byte_writer, and then fills in the length prefix.
 * file_builder draws symbols first, then their directory messages, then random messages, and
 * passes nearly all frames through add(), where bytes and counts grow together. One random
 * generator feeds all the draws, so their order is part of what a seed means.
 */
#include "tests/itch/itch_writer.h"

#include <algorithm>
#include <random>
#include <set>
#include <sstream>

namespace mvl::itch::testing {

namespace {

// Appends fields to `bytes` with no padding between them, so the order of calls is the layout.
class byte_writer {
public:
    // Writes the low n bytes of v, most significant first; higher bits are dropped. With n = 2 and
    // v = 0x1234, the shifts are 8 and 0 and the bytes 0x12, 0x34.
    template <std::size_t n>
    void number(std::uint64_t v) {
        for (std::size_t i = 0; i < n; ++i)
            bytes.push_back(static_cast<std::uint8_t>(v >> (8 * (n - 1 - i))));
    }
    void u16(std::uint64_t v) { number<2>(v); }
    void u32(std::uint64_t v) { number<4>(v); }
    void u64(std::uint64_t v) { number<8>(v); }
    // Prices travel as integers of 1/10000. Adding 0.5 rounds to the nearest unit, so a double
    // lying just below its decimal value does not lose one: 101.25 becomes 1012500.
    void price(double p) { u32(static_cast<std::uint32_t>(p * 10000.0 + 0.5)); }
    void character(char c) { bytes.push_back(static_cast<std::uint8_t>(c)); }
    // Writes all n characters without a length or terminator, so the padding must already be in
    // the array.
    template <std::size_t n>
    void text(const std::array<char, n>& t) {
        for (char c : t) character(c);
    }
    // Eleven bytes open every decoded kind: type, two 16-bit numbers and a 48-bit timestamp. The
    // body sizes below include them.
    void header_of(char type, const header& h) {
        character(type);
        u16(h.stock_locate);
        u16(h.tracking_number);
        number<6>(h.timestamp);
    }
    std::vector<std::uint8_t> bytes;
};

// The body overloads write fields in wire order, which need not be the order of the struct. Moving
// a line here changes the format. This one comes to 39 bytes.
void body(byte_writer& w, const stock_directory& m) {
    w.header_of('R', m);
    w.text(m.stock);
    w.character(m.market_category);
    w.character(m.financial_status_indicator);
    w.u32(m.round_lot_size);
    w.character(m.round_lots_only);
    w.character(m.issue_classification);
    w.text(m.issue_sub_type);
    w.character(m.authenticity);
    w.character(m.short_sale_threshold_indicator);
    w.character(m.ipo_flag);
    w.character(m.luld_reference_price_tier);
    w.character(m.etp_flag);
    w.u32(m.etp_leverage_factor);
    w.character(m.inverse_indicator);
}
// 36 bytes, with the price in the last four; the short frame made by build() relies on that tail
// being there to cut.
void body(byte_writer& w, const add_order& m) {
    w.header_of('A', m);
    w.u64(m.order_reference_number);
    w.character(m.buy_sell_indicator);
    w.u32(m.shares);
    w.text(m.stock);
    w.price(m.price);
}
void body(byte_writer& w, const add_order_with_attribution& m) {
    w.header_of('F', m);
    w.u64(m.order_reference_number);
    w.character(m.buy_sell_indicator);
    w.u32(m.shares);
    w.text(m.stock);
    w.price(m.price);
    w.text(m.attribution);
}
void body(byte_writer& w, const order_executed& m) {
    w.header_of('E', m);
    w.u64(m.order_reference_number);
    w.u32(m.executed_shares);
    w.u64(m.match_number);
}
void body(byte_writer& w, const order_executed_with_price& m) {
    w.header_of('C', m);
    w.u64(m.order_reference_number);
    w.u32(m.executed_shares);
    w.u64(m.match_number);
    w.character(m.printable);
    w.price(m.execution_price);
}
void body(byte_writer& w, const order_cancel& m) {
    w.header_of('X', m);
    w.u64(m.order_reference_number);
    w.u32(m.cancelled_shares);
}
void body(byte_writer& w, const order_delete& m) {
    w.header_of('D', m);
    w.u64(m.order_reference_number);
}
void body(byte_writer& w, const order_replace& m) {
    w.header_of('U', m);
    w.u64(m.original_order_reference_number);
    w.u64(m.new_order_reference_number);
    w.u32(m.shares);
    w.price(m.price);
}
void body(byte_writer& w, const trade_non_cross& m) {
    w.header_of('P', m);
    w.u64(m.order_reference_number);
    w.character(m.buy_sell_indicator);
    w.u32(m.shares);
    w.text(m.stock);
    w.price(m.price);
    w.u64(m.match_number);
}
// Shares take eight bytes here, where the other kinds use four.
void body(byte_writer& w, const trade_cross& m) {
    w.header_of('Q', m);
    w.u64(m.shares);
    w.text(m.stock);
    w.price(m.cross_price);
    w.u64(m.match_number);
    w.character(m.cross_type);
}
void body(byte_writer& w, const broken_trade& m) {
    w.header_of('B', m);
    w.u64(m.match_number);
}
// The kinds the reader steps over: their type letter and some filler.
template <class Kind>
void body(byte_writer& w, const Kind&) {
    // The overloads above win over this template for their own kinds, so just the remaining
    // alternatives of `message` get here. The frame body is 11 bytes.
    w.character(static_cast<char>(Kind::code));
    for (int i = 0; i < 10; ++i) w.character(0);
}

}  // namespace

stock_field stock_text(std::string_view text) {
    stock_field f;
    // Filling first means a short text needs no separate padding step: "QIN SP" ends with two
    // spaces.
    f.fill(' ');
    std::copy_n(text.begin(), std::min(text.size(), f.size()), f.begin());
    return f;
}

std::vector<std::uint8_t> encode_frame(const message& m, std::optional<std::size_t> length) {
    // The length prefix goes first and is filled in once the layout is known.
    byte_writer w;
    w.u16(0);
    std::visit([&](const auto& k) { body(w, k); }, m);
    // The prefix does not count its own two bytes. An add_order gives 38 bytes in the buffer, so
    // the size is 36 and the prefix 0x00 0x24.
    const std::size_t size = length.value_or(w.bytes.size() - 2);
    // Runs after the layout is written, so a forced length either drops the tail or appends zeros.
    // Length 32 on an add_order removes its price.
    w.bytes.resize(2 + size, 0);
    w.bytes[0] = static_cast<std::uint8_t>(size >> 8);
    w.bytes[1] = static_cast<std::uint8_t>(size);
    // A member of a local is not moved implicitly on return, so without std::move the buffer would
    // be copied.
    return std::move(w.bytes);
}

std::uint64_t symbol_summary::orders_rows() const {
    std::uint64_t n = 0;
    for (char k : {'A', 'F', 'E', 'C', 'X', 'D', 'U'}) n += kinds[static_cast<std::uint8_t>(k)];
    return n;
}

// Directory messages ('R') are in neither orders_rows() nor this sum, so total_rows() is lower
// than the number of decoded frames.
std::uint64_t symbol_summary::trades_rows() const {
    return kinds['P'] + kinds['Q'] + kinds['B'];
}

std::uint64_t file_summary::total_rows() const {
    std::uint64_t n = 0;
    for (const auto& [name, s] : symbols) n += s.orders_rows() + s.trades_rows();
    return n;
}

namespace {

// live_orders holds references that were added and not yet deleted or replaced. Executions and
// cancels leave them in, since open shares are not tracked.
struct stock_state {
    std::string raw;    // as written in the stock field
    std::string keyed;  // as the importer names its tables
    std::uint16_t locate = 0;
    std::vector<std::uint64_t> live_orders;
};

// Serves for one build(), which moves the bytes out. It keeps references to the knobs and the
// summary, so both must outlive it. Adding, removing or reordering a draw changes the file that a
// given seed produces.
class file_builder {
public:
    file_builder(const file_knobs& knobs, file_summary& summary)
        : knobs_(knobs), summary_(summary), random_(knobs.seed) {}

    std::vector<std::uint8_t> build() {
        make_stocks();
        for (const stock_state& s : stocks_) directory(s, s.raw);
        // The extra message takes its locate from the first stock and is counted under that
        // stock's key, so the first symbol shows two 'R' and ZZREPEAT gets no summary entry.
        if (knobs_.repeated_locate) directory(stocks_.front(), "ZZREPEAT");
        // The stock is drawn anew for each message, so messages_per_symbol is an average: 200 for
        // 5 symbols means 1000 messages shared unevenly.
        const std::size_t total = knobs_.messages_per_symbol * stocks_.size();
        for (std::size_t i = 0; i < total; ++i) {
            stock_state& s = stocks_[pick(stocks_.size())];
            one_message(s);
            // Hits i = 5, 42, 79 and so on, which is 27 frames in 1000 messages. With no messages
            // at all the loop does not run, and the unknown, zero-length and short frames are
            // absent whatever the knobs say.
            if (knobs_.unknown_types && i % 37 == 5) unknown_frame();
            if (knobs_.zero_length && i == total / 3) raw_frame({0, 0}, true);
            if (knobs_.short_frame && i == total / 2) {
                // This order uses up a reference but is not added to live_orders, so no later
                // message names an order that the reader had to drop.
                add_order m = order_of(s, 'B');
                add(encode_frame(m, add_order::size - 4), nullptr, true);
            }
        }
        if (knobs_.cut_tail) {
            add_order m = order_of(stocks_.front(), 'S');
            std::vector<std::uint8_t> frame = encode_frame(m);
            // The prefix still promises 36 bytes while 29 follow it. The frame bypasses add(), so
            // it raises `damaged` but neither `frames` nor `skipped`.
            frame.resize(frame.size() - 7);
            bytes_.insert(bytes_.end(), frame.begin(), frame.end());
            ++summary_.damaged;
        }
        return std::move(bytes_);
    }

private:
    // Gives 0 to n - 1, so n must be at least 1. The standard fixes the engine's output but not
    // the distribution's algorithm, so one seed may give different files under different standard
    // libraries.
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
    std::uint32_t number(std::uint32_t low, std::uint32_t high) {
        return std::uniform_int_distribution<std::uint32_t>(low, high)(random_);
    }

    void make_stocks() {
        std::set<std::string> keyed;
        // Loops until enough distinct keys exist, because a rejected name does not add a stock.
        while (stocks_.size() < knobs_.symbols) {
            std::string raw;
            const std::size_t length = 1 + pick(8);
            for (std::size_t i = 0; i < length; ++i) raw += static_cast<char>('A' + pick(26));
            // Replaces the first name after its letters were drawn. Its key is "qin", so a later
            // random QIN is refused as a duplicate.
            if (knobs_.inner_space && stocks_.empty()) raw = "QIN SP";
            std::string key;
            for (char c : raw.substr(0, raw.find(' '))) key += lower_ascii(c);
            // Uniqueness is judged on the key, since two raw names with one key would share a
            // table. "zzrepeat" stays reserved for the repeated directory message.
            if (!keyed.insert(key).second || key == "zzrepeat") continue;
            stocks_.push_back({raw, key, static_cast<std::uint16_t>(stocks_.size() + 1), {}});
            summary_.symbols[key];
        }
    }

    header next_header(const stock_state& s) {
        header h;
        h.stock_locate = s.locate;
        h.tracking_number = static_cast<std::uint16_t>(pick(65536));
        // Each step is at least 1 ns and at most 1 ms, so time_ rises strictly.
        time_ += 1 + pick(1'000'000);
        h.timestamp = time_;
        // Only the written stamp moves back, not time_, so later messages go on from the true
        // clock. After a step of 200000 the stamp lies 300000 before time_'s previous value; after
        // a step of 800000 it is still later than it.
        if (knobs_.unsorted_times && pick(10) == 0)
            h.timestamp = time_ - std::min<std::uint64_t>(time_, 500'000);
        return h;
    }

    // A damaged frame counts as skipped too. An undamaged frame with no stock raises just
    // `frames`, and its caller has to count the skip.
    void add(std::vector<std::uint8_t> frame, const stock_state* counted, bool damaged = false,
             char kind = 0) {
        bytes_.insert(bytes_.end(), frame.begin(), frame.end());
        ++summary_.frames;
        if (damaged) {
            ++summary_.damaged;
            ++summary_.skipped;
        } else if (counted != nullptr) {
            ++summary_.symbols[counted->keyed].kinds[static_cast<std::uint8_t>(kind)];
        }
    }
    void raw_frame(std::vector<std::uint8_t> frame, bool damaged) { add(std::move(frame), nullptr, damaged); }

    // A decoded kind, with extra bytes after its layout when the knob asks for them.
    template <class Kind>
    void emit(const Kind& m, const stock_state& s) {
        // One message in five gets 1 to 20 zero bytes after its layout. It still counts as a
        // normal message, since a reader can use the length to step over the extra bytes.
        const std::optional<std::size_t> length = knobs_.longer_frames && pick(5) == 0
                                                      ? std::optional<std::size_t>(Kind::size + 1 + pick(20))
                                                      : std::nullopt;
        add(encode_frame(m, length), &s, false, static_cast<char>(Kind::code));
    }

    void directory(const stock_state& s, const std::string& raw) {
        stock_directory m;
        // Assigns just the header part of the message; the fields of the kind itself are set
        // afterwards.
        static_cast<header&>(m) = next_header(s);
        m.stock = stock_text(raw);
        m.market_category = 'Q';
        m.financial_status_indicator = 'N';
        m.round_lot_size = 100;
        m.round_lots_only = 'N';
        m.issue_classification = 'C';
        m.issue_sub_type = {'Z', ' '};
        m.authenticity = 'P';
        emit(m, s);
    }

    // Does not record the order as live; a caller that wants later messages to refer to it must do
    // so.
    add_order order_of(const stock_state& s, char side) {
        add_order m;
        static_cast<header&>(m) = next_header(s);
        m.order_reference_number = ++reference_;
        m.buy_sell_indicator = side;
        m.shares = number(1, 5000);
        m.stock = stock_text(s.raw);
        m.price = number(1, 4'000'000) / 10000.0;
        return m;
    }

    // Needs at least one live order. The last entry fills the gap, so removal takes constant time
    // but changes the order: taking index 0 of 11, 12, 13 leaves 13, 12.
    std::uint64_t take_live(stock_state& s) {
        const std::size_t i = pick(s.live_orders.size());
        const std::uint64_t ref = s.live_orders[i];
        s.live_orders[i] = s.live_orders.back();
        s.live_orders.pop_back();
        return ref;
    }

    void one_message(stock_state& s) {
        const char side = pick(2) == 0 ? 'B' : 'S';
        // Without live orders only the two add kinds can be drawn, which is what lets the cases
        // below index live_orders without a check.
        const std::size_t choice = s.live_orders.empty() ? pick(2) : pick(10);
        switch (choice) {
            case 0: {
                add_order m = order_of(s, side);
                s.live_orders.push_back(m.order_reference_number);
                return emit(m, s);
            }
            case 1: {
                add_order_with_attribution m;
                static_cast<header&>(m) = next_header(s);
                m.order_reference_number = ++reference_;
                m.buy_sell_indicator = side;
                m.shares = number(1, 5000);
                m.stock = stock_text(s.raw);
                m.price = number(1, 4'000'000) / 10000.0;
                m.attribution = {'M', 'P', ' ', ' '};
                if (knobs_.high_bytes) m.attribution = {'\xC3', '\xA9', 'X', '\x80'};
                s.live_orders.push_back(m.order_reference_number);
                return emit(m, s);
            }
            case 2: {
                order_executed m;
                static_cast<header&>(m) = next_header(s);
                m.order_reference_number = s.live_orders[pick(s.live_orders.size())];
                m.executed_shares = number(1, 100);
                m.match_number = ++match_;
                return emit(m, s);
            }
            case 3: {
                order_executed_with_price m;
                static_cast<header&>(m) = next_header(s);
                m.order_reference_number = s.live_orders[pick(s.live_orders.size())];
                m.executed_shares = number(1, 100);
                m.match_number = ++match_;
                m.printable = pick(2) == 0 ? 'Y' : 'N';
                m.execution_price = number(1, 4'000'000) / 10000.0;
                return emit(m, s);
            }
            case 4: {
                order_cancel m;
                static_cast<header&>(m) = next_header(s);
                m.order_reference_number = s.live_orders[pick(s.live_orders.size())];
                m.cancelled_shares = number(1, 100);
                return emit(m, s);
            }
            case 5: {
                order_delete m;
                static_cast<header&>(m) = next_header(s);
                m.order_reference_number = take_live(s);
                return emit(m, s);
            }
            case 6: {
                order_replace m;
                static_cast<header&>(m) = next_header(s);
                // The old reference leaves before the new one enters, so the number of live orders
                // stays the same and a replaced order is not named again.
                m.original_order_reference_number = take_live(s);
                m.new_order_reference_number = ++reference_;
                m.shares = number(1, 5000);
                m.price = number(1, 4'000'000) / 10000.0;
                s.live_orders.push_back(m.new_order_reference_number);
                return emit(m, s);
            }
            case 7: {
                trade_non_cross m;
                static_cast<header&>(m) = next_header(s);
                m.order_reference_number = s.live_orders[pick(s.live_orders.size())];
                m.buy_sell_indicator = side;
                m.shares = number(1, 5000);
                m.stock = stock_text(s.raw);
                m.price = number(1, 4'000'000) / 10000.0;
                m.match_number = ++match_;
                return emit(m, s);
            }
            case 8: {
                trade_cross m;
                static_cast<header&>(m) = next_header(s);
                // The upper half is 0 to 3, so many values need more than 32 bits: 2 and 5 give
                // 8589934597. A reader that took only four bytes would show up.
                m.shares = (std::uint64_t{number(0, 3)} << 32) | number(1, 1000);
                m.stock = stock_text(s.raw);
                m.cross_price = number(1, 4'000'000) / 10000.0;
                m.match_number = ++match_;
                m.cross_type = "OCHI"[pick(4)];
                return emit(m, s);
            }
            default: {
                broken_trade m;
                static_cast<header&>(m) = next_header(s);
                // Match numbers run across all symbols, so the broken trade may belong to another
                // one. Before the first match the max keeps pick() valid and the result is 1.
                m.match_number = 1 + pick(static_cast<std::size_t>(std::max<std::uint64_t>(match_, 1)));
                return emit(m, s);
            }
        }
    }

    void unknown_frame() {
        static constexpr std::uint8_t types[] = {'S', 'H', 'h', 'a', 'I', 0xFF};
        const std::size_t length = 1 + pick(30);
        std::vector<std::uint8_t> frame(2 + length, 0x20);
        frame[0] = 0;
        // The length is at most 30, so it fits the low prefix byte. It includes the type byte,
        // hence the minimum of 1.
        frame[1] = static_cast<std::uint8_t>(length);
        frame[2] = types[pick(std::size(types))];
        add(std::move(frame), nullptr);
        ++summary_.skipped;
    }

    const file_knobs& knobs_;
    file_summary& summary_;
    std::mt19937_64 random_;
    std::vector<stock_state> stocks_;
    std::vector<std::uint8_t> bytes_;
    std::uint64_t time_ = 34'200'000'000'000;  // 09:30 in nanoseconds
    std::uint64_t reference_ = 0;
    std::uint64_t match_ = 0;
};

}  // namespace

std::vector<std::uint8_t> write_itch_file(const file_knobs& knobs, file_summary& summary) {
    // Clears counts left from an earlier call, so a reused summary does not add up over files.
    summary = {};
    return file_builder(knobs, summary).build();
}

// The map gives symbols in name order and the inner loop gives kinds in byte order, so equal
// summaries produce equal text. Kinds with a zero count get no line.
std::string summary_text(const file_summary& summary) {
    std::ostringstream out;
    for (const auto& [name, s] : summary.symbols)
        for (std::size_t k = 0; k < s.kinds.size(); ++k)
            if (s.kinds[k] != 0) out << name << ' ' << static_cast<char>(k) << ' ' << s.kinds[k] << '\n';
    out << "frames " << summary.frames << "\nskipped " << summary.skipped << "\ndamaged " << summary.damaged
        << '\n';
    return out.str();
}

}  // namespace mvl::itch::testing
