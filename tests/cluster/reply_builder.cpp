/*
 * Builds a node's reply to a decoded request, bends it by scripted faults and turns it into frame
 * bytes. answer() picks the reply by the request's alternative, and carrier requests go on to the
 * node's registered handlers. reshape() then edits or replaces that message, and frame_of() or
 * plain_frame() writes it out. Content bytes are held in the reply's storage, which must travel
 * with the message until the frame no longer needs it; the functions here therefore pass the reply
 * along and replace only its message.
 */
#include "tests/cluster/reply_builder.h"

#include <chrono>

#include "client/wire/frame.h"
#include "config/config_json.h"
#include "runtime/errors/layer_categories.h"

namespace mvl::testing {

namespace {

template <std::size_t... I>
protocol::message default_alternative(std::size_t index, std::index_sequence<I...>) {
    protocol::message m;
    ((index == I ? (m.emplace<I>(), 0) : 0), ...);
    return m;
}

// Adds n to the id as a little-endian number, byte 0 lowest, carrying n on as the next byte's
// addend: FF 00 plus 1 gives 00 01. A carry out of the last byte is dropped, so ids wrap around.
chord::entry_id plus(chord::entry_id id, std::uint8_t n) {
    for (auto& byte : id) {
        const unsigned sum = byte + n;
        byte = static_cast<std::uint8_t>(sum);
        n = static_cast<std::uint8_t>(sum >> 8);
        if (n == 0) break;
    }
    return id;
}

// Subtracts with borrow in the same byte order: 00 01 becomes FF 00. The test sees the byte before
// the decrement, so a zero byte turns to FF and the borrow moves on. An id of zeros wraps to all
// FF.
chord::entry_id minus_one(chord::entry_id id) {
    for (auto& byte : id) {
        if (byte-- != 0) break;
    }
    return id;
}

// The pointer leads into the request, which must outlive it. A batch is judged by its first
// element alone; an empty batch or a request without an id gives null.
const chord::entry_id* routed_id(const protocol::message& request) {
    if (const auto* s = std::get_if<chord::chord_request_get_successor_of>(&request)) return &s->id;
    if (const auto* f = std::get_if<chord::chord_request_closest_preceding_finger>(&request)) return &f->id;
    if (const auto* c = std::get_if<chord::chord_carrier_request>(&request)) return &c->id;
    if (const auto* v = std::get_if<std::vector<chord::chord_carrier_request>>(&request))
        if (!v->empty()) return &v->front().id;
    return nullptr;
}

chord::chord_carrier_reply carrier_reply(node& self, const chord::chord_carrier_request& request,
                                         reply& out) {
    chord::chord_carrier_reply r;
    // Node, uuid and client id are filled in before anything can fail, so that error replies also
    // carry the request's identifiers.
    r.node = self.info();
    r.uuid = request.uuid;
    r.client_id = request.client_id;
    carrier_call call;
    call.node = self.index();
    call.configuration = &self.configuration();
    if (!open_envelope(request, call)) {
        r.result.error = serialization::make_error(serialization::serialization_error::unexpected_end);
        return r;
    }
    carrier_answer a;
    if (carrier_handler h = self.handlers().find(call.message_id))
        a = h(call);
    else
        a = fail(kernel::make_error(kernel::kernel_error::unknown_message_id));
    r.result.error = a.error;
    r.result.value = a.value;
    r.result.uuid = a.uuid;
    // A handler may answer under another client id; otherwise the request's own stays.
    if (a.client_id) r.client_id = *a.client_id;
    // A handler's own content wins over shared content. Shared bytes are passed on by pointer
    // without a copy, and an empty content of either sort leaves the result's content unset.
    if (!a.content.empty())
        out.set_content(r.result, std::move(a.content));
    else if (a.shared_content && !a.shared_content->empty())
        out.set_content(r.result, std::move(a.shared_content));
    return r;
}

// One reply per carrier request of the frame, each carrying the kernel error; a frame of
// another kind gets a result carrying it.
protocol::message kernel_error_replies(node& self, const protocol::message& request, std::uint64_t error) {
    const boost::system::error_code ec(static_cast<int>(error), kernel::kernel_category());
    const auto failed = [&](const chord::chord_carrier_request& r) {
        chord::chord_carrier_reply out;
        out.node = self.info();
        out.uuid = r.uuid;
        out.client_id = r.client_id;
        out.result.error = ec;
        return out;
    };
    protocol::message m;
    if (const auto* one = std::get_if<chord::chord_carrier_request>(&request)) {
        m = failed(*one);
    } else if (const auto* many = std::get_if<std::vector<chord::chord_carrier_request>>(&request)) {
        // The batch form is kept even for no requests, which answer_last_only() relies on.
        std::vector<chord::chord_carrier_reply> replies;
        for (const auto& r : *many) replies.push_back(failed(r));
        m = std::move(replies);
    } else {
        m.emplace<protocol::result>().error = ec;
    }
    return m;
}

mvl::uuid timestamp(node& self, std::uint32_t counter) {
    mvl::uuid u;
    // Adding 1 to the index keeps the low part nonzero for node 0 and different from node to node.
    u.first = 0x6D766C0000000000ull | (self.index() + 1);
    // Setting the lowest bit means this field is never zero.
    u.second = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) | 1;
    u.id = self.info().id;
    if (u.id == chord::entry_id{}) u.id[0] = 1;
    u.counter = counter;
    return u;
}

// The result a reply carries, made into one when it has none.
protocol::result& result_of(reply& r) {
    if (auto* one = std::get_if<chord::chord_carrier_reply>(&r.message)) return one->result;
    // Only the first reply of a batch is used. An empty batch falls through and is replaced by a
    // bare result.
    if (auto* many = std::get_if<std::vector<chord::chord_carrier_reply>>(&r.message))
        if (!many->empty()) return many->front().result;
    // Any other message, such as an arc, is discarded here, so padding it changes the kind of
    // reply as well as its size.
    if (!std::holds_alternative<protocol::result>(r.message)) r.message.emplace<protocol::result>();
    return std::get<protocol::result>(r.message);
}

void pad_to(reply& r, std::uint64_t frame_bytes) {
    protocol::result& res = result_of(r);
    // Old content must go before measuring, since base is the frame size with no content. If the
    // wanted size is not above base, the reply stays with its content empty.
    res.content.clear();
    const std::uint64_t base = plain_frame(r.message).size();  // with a one-byte empty length
    if (frame_bytes <= base) return;
    // The base already counts one length byte, hence the minus 1 before adding the true size of
    // the length.
    auto fits = [&](std::uint64_t c) { return base - 1 + serialization::varint_size(c) + c; };
    std::uint64_t c = frame_bytes - base;
    while (c > 0 && fits(c) > frame_bytes) --c;
    if (fits(c) < frame_bytes)
        res.profile_label.assign(1, 'p');  // a length step the content cannot hit (assign: GCC 12 -O3 reports
                                           // a false -Wrestrict for a literal)
    r.set_content(res, std::vector<std::uint8_t>(static_cast<std::size_t>(c), 0x5A));
}

}  // namespace

void reply::set_content(protocol::result& r, std::vector<std::uint8_t> bytes) {
    set_content(r, std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)));
}

void reply::set_content(protocol::result& r, std::shared_ptr<const std::vector<std::uint8_t>> bytes) {
    r.content.clear();
    // The bytes are read through the pointer before it is moved into storage; after the move it
    // would be null. Storage then keeps the vector alive for as long as the reply, or the frame
    // made from it, exists.
    r.set_content(bytes->data(), bytes->size());
    storage.push_back(std::move(bytes));
}

// Ring requests are answered from the cluster's view of all nodes, carrier requests from this
// node's handlers. The reply is passed down to carrier_reply() so that content is stored in the
// same object that is returned.
reply answer(cluster& ring, node& self, const protocol::message& request) {
    reply out;
    switch (request.index()) {
        case protocol::alternative_index_v<chord::chord_request_ping>:
            out.message = ring.arc_of(self.index());
            break;
        case protocol::alternative_index_v<chord::chord_request_timestamp>:
            out.message = timestamp(self, ring.next_timestamp_counter());
            break;
        case protocol::alternative_index_v<chord::chord_request_config>: {
            // Configuration text set on the node is sent as it stands; otherwise the JSON is made
            // from the node's configuration.
            const std::string json =
                self.configuration_text().value_or(config::to_json_text(self.configuration()));
            auto& r = out.message.emplace<protocol::result>();
            out.set_content(r, std::vector<std::uint8_t>(json.begin(), json.end()));
            break;
        }
        case protocol::alternative_index_v<chord::chord_request_get_successor_of>:
            out.message =
                ring.arc_of(ring.owner_of(std::get<chord::chord_request_get_successor_of>(request).id));
            break;
        case protocol::alternative_index_v<chord::chord_request_closest_preceding_finger>: {
            const auto& id = std::get<chord::chord_request_closest_preceding_finger>(request).id;
            out.message = ring.node(ring.closest_preceding(id)).info();
            break;
        }
        case protocol::alternative_index_v<chord::chord_carrier_request>:
            out.message = carrier_reply(self, std::get<chord::chord_carrier_request>(request), out);
            break;
        case protocol::alternative_index_v<std::vector<chord::chord_carrier_request>>: {
            std::vector<chord::chord_carrier_reply> replies;
            // Replies are in request order, and all of them add their content to the one storage
            // of out.
            for (const auto& r : std::get<std::vector<chord::chord_carrier_request>>(request))
                replies.push_back(carrier_reply(self, r, out));
            out.message = std::move(replies);
            break;
        }
        default:
            // Other alternatives get a result with an error, so each request is answered with some
            // message.
            out.message.emplace<protocol::result>().error =
                chord::make_error(chord::chord_error::not_implemented);
    }
    return out;
}

// Of a batch of three, the first two get the kernel error and only the third reaches its handler.
// Anything but a filled batch is answered as usual, without the error.
reply answer_last_only(cluster& ring, node& self, const protocol::message& request, std::uint64_t error) {
    const auto* many = std::get_if<std::vector<chord::chord_carrier_request>>(&request);
    if (many == nullptr || many->empty()) return answer(ring, self, request);
    const protocol::message refused_part(
        std::vector<chord::chord_carrier_request>(many->begin(), many->end() - 1));
    protocol::message replies = kernel_error_replies(self, refused_part, error);
    // The last request is wrapped as a batch of one, so that answer() returns a vector which can
    // be appended to the refused replies.
    const protocol::message last(std::vector<chord::chord_carrier_request>(many->end() - 1, many->end()));
    reply out = answer(ring, self, last);
    // This holds a vector even when the batch had one request, because refused_part is then an
    // empty batch, not another alternative.
    auto& all = std::get<std::vector<chord::chord_carrier_reply>>(replies);
    if (const auto* taken = std::get_if<std::vector<chord::chord_carrier_reply>>(&out.message))
        all.insert(all.end(), taken->begin(), taken->end());
    // Only the message is replaced. The storage in out stays, as it holds the content of the reply
    // just copied.
    out.message = std::move(replies);
    return out;
}

// Each fault works on the message as the earlier ones left it, so a fault meant for carrier
// replies does nothing once another has put a different alternative in place. Padding comes late
// because it must measure the final fields; an error_result after it replaces the message
// altogether.
void reshape(cluster& ring, node& self, const protocol::message& request, const std::vector<fault>& faults,
             reply& r) {
    // A fixed order, whatever order the faults were scripted in.
    static constexpr fault_kind order[] = {
        fault_kind::kernel_error, fault_kind::redirect,      fault_kind::wrong_alternative,
        fault_kind::reply_count,  fault_kind::foreign_arc,   fault_kind::invent_successor,
        fault_kind::client_id,    fault_kind::node_endpoint, fault_kind::bare_result,
        fault_kind::frame_size,   fault_kind::error_result};
    // Looping over kinds outside and faults inside applies the fixed order, while several faults
    // of one kind keep the order in which they were scripted.
    for (const fault_kind kind : order)
        for (const fault& f : faults) {
            if (f.kind != kind) continue;
            switch (f.kind) {
                case fault_kind::kernel_error:
                    r.message = kernel_error_replies(self, request, f.amount);
                    break;
                case fault_kind::redirect: {
                    const chord::entry_id* id = routed_id(request);
                    // The redirect names the owner of the routed id, or this node's own arc when
                    // the request has no id.
                    r.message = ring.arc_of(id ? ring.owner_of(*id) : self.index());
                    // An amount of 1 blanks the address, giving a redirect that names a node but
                    // not where to reach it.
                    if (f.amount == 1) std::get<chord::arc>(r.message).node.address = {};
                    break;
                }
                case fault_kind::bare_result:
                    if (auto* one = std::get_if<chord::chord_carrier_reply>(&r.message)) {
                        // The result is copied out first, because assigning to the message
                        // destroys the carrier reply that one points into.
                        protocol::result alone = one->result;
                        r.message = std::move(alone);
                    }
                    break;
                case fault_kind::client_id: {
                    if (auto* one = std::get_if<chord::chord_carrier_reply>(&r.message))
                        one->client_id = f.amount;
                    if (auto* many = std::get_if<std::vector<chord::chord_carrier_reply>>(&r.message))
                        for (auto& each : *many) each.client_id = f.amount;
                    break;
                }
                case fault_kind::node_endpoint: {
                    // Only the port is scripted; the amount is cut to 16 bits and the address is
                    // loopback.
                    const chord::endpoint moved(boost::asio::ip::make_address_v4("127.0.0.1"),
                                                static_cast<std::uint16_t>(f.amount));
                    if (auto* one = std::get_if<chord::chord_carrier_reply>(&r.message))
                        one->node.address = moved;
                    if (auto* many = std::get_if<std::vector<chord::chord_carrier_reply>>(&r.message))
                        for (auto& each : *many) each.node.address = moved;
                    break;
                }
                case fault_kind::wrong_alternative:
                    // The remainder keeps any amount within the alternatives, so a test can count
                    // upwards without knowing how many there are.
                    r.message =
                        default_alternative(f.amount % protocol::message_alternatives,
                                            std::make_index_sequence<protocol::message_alternatives>{});
                    // An arc or node info gets this node's real values, so that its kind is what
                    // is wrong and not its fields.
                    if (auto* a = std::get_if<chord::arc>(&r.message)) *a = ring.arc_of(self.index());
                    if (auto* n = std::get_if<chord::node_info>(&r.message)) *n = self.info();
                    break;
                case fault_kind::reply_count:
                    if (auto* many = std::get_if<std::vector<chord::chord_carrier_reply>>(&r.message)) {
                        // A positive delta repeats the last reply: 2 on [a, b] gives [a, b, b, b].
                        // An empty batch first gains a reply with only the node set.
                        for (std::int64_t i = 0; i < f.delta; ++i) {
                            chord::chord_carrier_reply extra;
                            extra.node = self.info();
                            many->push_back(many->empty() ? extra : many->back());
                        }
                        // A negative delta drops replies from the end and stops when none are
                        // left, so -3 on two replies gives an empty batch.
                        for (std::int64_t i = 0; i > f.delta && !many->empty(); --i) many->pop_back();
                    }
                    break;
                case fault_kind::foreign_arc:
                    if (const chord::entry_id* id = routed_id(request)) {
                        // A valid arc just after the id: it never holds the id itself.
                        const chord::endpoint at = self.endpoint();
                        // For id 10 the three nodes are 10, 11 and 12.
                        r.message = chord::arc{{*id, at}, {plus(*id, 1), at}, {plus(*id, 2), at}};
                    }
                    break;
                case fault_kind::invent_successor:
                    if (const auto* s = std::get_if<chord::chord_request_get_successor_of>(&request)) {
                        // The id's owner is a node one past it, preceded by the node one before:
                        // a valid arc holding the id, whose successor is new again next time.
                        const chord::endpoint at = self.endpoint();
                        // For id 10 the nodes are 9, 11 and 12. A client that then asks for 12
                        // gets 11, 13 and 14, so following successors never settles.
                        r.message =
                            chord::arc{{minus_one(s->id), at}, {plus(s->id, 1), at}, {plus(s->id, 2), at}};
                    }
                    break;
                case fault_kind::frame_size:
                    pad_to(r, f.amount);
                    break;
                case fault_kind::error_result:
                    // The amount is read as an errno value of the generic category.
                    r.message.emplace<protocol::result>().error = boost::system::errc::make_error_code(
                        static_cast<boost::system::errc::errc_t>(f.amount));
                    break;
                default:
                    break;
            }
        }
}

namespace {
// Joins the pieces in order into one block, with the whole length reserved at the start so that it
// is allocated once.
std::vector<std::uint8_t> flat(const serialization::output_buffers& pieces) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(pieces.total_length()));
    for (const serialization::piece& p : pieces) {
        const auto* first = static_cast<const std::uint8_t*>(p.data());
        bytes.insert(bytes.end(), first, first + p.size());
    }
    return bytes;
}
}  // namespace

std::vector<std::uint8_t> plain_frame(const protocol::message& m) {
    serialization::output_buffers out;
    buffer scratch;
    protocol::write_frame(m, out, scratch);
    // Flattening copies the bytes while the scratch buffer and the message still exist, so the
    // result depends on neither.
    return flat(out);
}

std::vector<std::uint8_t> reply_frame::flatten() const {
    return flat(pieces);
}

std::shared_ptr<const reply_frame> frame_of(reply r) {
    auto f = std::make_shared<reply_frame>();
    // The frame is written straight into the shared object, so the pieces and the scratch buffer
    // they were written with live equally long.
    protocol::write_frame(r.message, f->pieces, f->scratch);
    // Moving the storage moves shared pointers and not the bytes, so addresses already taken by
    // the pieces stay valid.
    f->storage = std::move(r.storage);
    return f;
}

}  // namespace mvl::testing
