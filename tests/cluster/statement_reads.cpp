/*
 * Decodes statement bodies field by field and installs node handlers that log what they decoded
 * and answer without changing any rows. read_statement_body() passes one input stream through the
 * helpers in wire order, so each starts where the last one stopped and the first failure ends the
 * walk. The serialization readers return an error that tests true on failure, while the helpers
 * here return true on success, which is why one condition mixes plain and negated calls.
 */
#include "tests/cluster/statement_reads.h"

#include <cstring>

#include "runtime/errors/layer_categories.h"
#include "tests/cluster/carrier_handlers.h"
#include "tests/cluster/cluster.h"
#include "tests/cluster/condition_reader.h"
#include "tests/cluster/ring_request_handlers.h"

namespace mvl::testing {

namespace {

namespace ser = serialization;

constexpr std::uint16_t delete_where = 137;
constexpr std::uint16_t update = 138;
constexpr std::uint16_t delete_keyed_where = 142;

// A count no shorter than one byte per element.
bool read_count(ser::input_stream& in, std::uint64_t& n) {
    // The bound is taken after the count itself is read: a count of 200 with 10 bytes left is
    // refused before any element is built, so a corrupt count cannot drive a long loop.
    return !ser::read_varint64(in, n) && n <= in.left;
}

bool read_columns(ser::input_stream& in, read_statement& out) {
    std::uint64_t n = 0;
    if (!read_count(in, n)) return false;
    for (std::uint64_t i = 0; i < n; ++i) {
        read_statement_column c;
        bool has_symbols = false;
        if (ser::read_string(in, c.name) || ser::read_u8(in, c.kind) || ser::read_varint64(in, c.number) ||
            ser::read_bool(in, has_symbols))
            return false;
        // emplace() runs when the flag is set, so a column without symbols keeps nullopt, distinct
        // from a symbol table with an empty name.
        if (has_symbols && ser::read_string(in, c.symbol_table.emplace())) return false;
        out.columns.push_back(std::move(c));
    }
    return !ser::read_varint64(in, out.trailer);
}

bool read_time_ranges(ser::input_stream& in, read_statement& out) {
    std::uint64_t n = 0;
    if (!read_count(in, n)) return false;
    for (std::uint64_t i = 0; i < n; ++i) {
        std::pair<mvl::timespec, mvl::timespec> r;
        if (ser::read_timespec(in, r.first) || ser::read_timespec(in, r.second)) return false;
        out.ranges.push_back(r);
    }
    return true;
}

bool read_keys(ser::input_stream& in, read_statement& out) {
    std::uint64_t n = 0;
    if (!read_count(in, n)) return false;
    for (std::uint64_t i = 0; i < n; ++i) {
        std::pair<std::uint64_t, std::string> k;
        if (ser::read_varint64(in, k.first) || ser::read_string(in, k.second)) return false;
        out.keys.push_back(std::move(k));
    }
    return true;
}

// The type byte selects both the payload's layout and the variant's alternative; an unknown type
// fails because the length of its payload cannot be told. On failure `value` keeps what it held.
bool read_assignment_value(ser::input_stream& in, read_assigned_value& value) {
    std::uint8_t type = 0;
    if (ser::read_u8(in, type)) return false;
    std::uint64_t raw = 0;
    switch (type) {
        case 0:
            value = std::monostate{};
            return true;
        case 1:
            if (ser::read_u64(in, raw)) return false;
            // The wire word is unsigned; the cast restores the sign, so 0xFFFFFFFFFFFFFFFD becomes
            // -3.
            value = static_cast<std::int64_t>(raw);
            return true;
        case 2: {
            if (ser::read_u64(in, raw)) return false;
            double d = 0;
            // Copies the bit pattern; a cast from the integer would convert its numeric value
            // instead.
            std::memcpy(&d, &raw, 8);
            value = d;
            return true;
        }
        case 3: {
            mvl::timespec t;
            if (ser::read_timespec(in, t)) return false;
            value = t;
            return true;
        }
        case 4: {
            std::string s;
            if (ser::read_string(in, s)) return false;
            value = std::move(s);
            return true;
        }
        default:
            return false;
    }
}

bool read_assignments(ser::input_stream& in, read_statement& out) {
    std::uint64_t n = 0;
    if (!read_count(in, n)) return false;
    for (std::uint64_t i = 0; i < n; ++i) {
        std::pair<std::uint64_t, read_assigned_value> a;
        if (ser::read_varint64(in, a.first) || !read_assignment_value(in, a.second)) return false;
        out.assignments.push_back(std::move(a));
    }
    return true;
}

}  // namespace

bool read_statement_body(std::uint16_t message_id, ser::input_stream& in, read_statement& out) {
    // Set before any check, so that a body refused later is still found in the log under its id.
    out.message_id = message_id;
    if (message_id != delete_where && message_id != update && message_id != delete_keyed_where) return false;
    if (ser::read_string(in, out.head) || !read_columns(in, out) || !read_time_ranges(in, out)) return false;
    if (message_id == delete_keyed_where && !read_keys(in, out)) return false;
    if (!read_condition(in, out.condition)) return false;
    if (message_id == update && !read_assignments(in, out)) return false;
    // Reached when every part was read, so `readable` stays false after any earlier return, while
    // the parts read up to then remain in `out`.
    out.readable = in.empty();
    return out.readable;
}

void record_statements(cluster& c, statement_log& log) {
    for (std::size_t i = 0; i < c.size(); ++i) {
        node& self = c.node(i);
        for (std::uint16_t id : {delete_where, update, delete_keyed_where}) {
            // `self` and `log` are captured by reference and must outlive the handler; `id` and
            // `i` are loop variables and have to be copied.
            self.handlers().set(id, [&self, &log, id, i](carrier_call& call) {
                // A request with other options or another addressee fails here and leaves no log
                // record.
                if (call.request->options != statement_option || call.request->id != self.info().id)
                    return fail(kernel::make_error(kernel::kernel_error::unexpected_value));
                read_statement s;
                s.node = i;
                // Decoding advances a copy of the stream, so the call's own fields stay where they
                // were.
                ser::input_stream fields = call.fields;
                const bool readable = read_statement_body(id, fields, s);
                // Kept before the result is tested, so malformed bodies are logged too; `s` is
                // moved away here, hence the separate `readable`.
                log.keep(std::move(s));
                if (!readable) return fail(ser::make_error(ser::serialization_error::unexpected_end));
                carrier_answer a;
                a.value = std::int64_t{0};
                return a;
            });
        }
    }
}

}  // namespace mvl::testing
