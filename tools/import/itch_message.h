// The decoded form of an ITCH 5.0 message: one alternative per message kind, in a fixed order
// whose index the reference blobs and the dispatch rely on.
//
// - Every alternative carries its type code (the ITCH type letter's character code; 95 for the
//   end of transmission) and its display name as constants.
// - The eleven decoded kinds hold the common header (stock locate, tracking number, nanoseconds
//   since midnight) and their body fields; prices are doubles with the four implied decimals
//   applied; `stock`, `attribution` and `issue_sub_type` are lower-cased (A-Z only) and keep their
//   space padding. The other twelve are never produced by the decoder.
// Plain values: any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <variant>

namespace mvl::itch {

struct header {
    std::uint16_t stock_locate = 0;
    std::uint16_t tracking_number = 0;
    std::uint64_t timestamp = 0;  // nanoseconds since midnight, 48 bits used
};

using stock_field = std::array<char, 8>;

#define MVL_ITCH_KIND(code_value, name_value)        \
    static constexpr std::uint8_t code = code_value; \
    static constexpr std::string_view display_name = name_value;

struct system_event {
    MVL_ITCH_KIND(83, "system event")
};
struct stock_directory : header {
    MVL_ITCH_KIND(82, "stock directory")
    static constexpr std::size_t size = 39;
    stock_field stock{};
    char market_category = 0;
    char financial_status_indicator = 0;
    std::uint32_t round_lot_size = 0;
    char round_lots_only = 0;
    char issue_classification = 0;
    std::array<char, 2> issue_sub_type{};
    char authenticity = 0;
    char short_sale_threshold_indicator = 0;
    char ipo_flag = 0;
    char luld_reference_price_tier = 0;
    char etp_flag = 0;
    std::uint32_t etp_leverage_factor = 0;
    char inverse_indicator = 0;
};
struct stock_trading_action {
    MVL_ITCH_KIND(72, "stock trading action")
};
struct reg_sho_short_sale_price_test {
    MVL_ITCH_KIND(89, "reg SHO short sale price test")
};
struct market_participant_position {
    MVL_ITCH_KIND(76, "market participant position")
};
struct mwcb_decline_level {
    MVL_ITCH_KIND(86, "MWCB decline level")
};
struct mwcb_status {
    MVL_ITCH_KIND(87, "MWCB status")
};
struct ipo_quoting_period_update {
    MVL_ITCH_KIND(75, "IPO quoting period update")
};
struct luld_auction_collar {
    MVL_ITCH_KIND(74, "LULD auction collar")
};
struct operational_halt {
    MVL_ITCH_KIND(104, "Operational halt")
};
struct add_order : header {
    MVL_ITCH_KIND(65, "Add order without attribution")
    static constexpr std::size_t size = 36;
    std::uint64_t order_reference_number = 0;
    char buy_sell_indicator = 0;
    std::uint32_t shares = 0;
    stock_field stock{};
    double price = 0;
};
struct add_order_with_attribution : header {
    MVL_ITCH_KIND(70, "Add order with attribution")
    static constexpr std::size_t size = 40;
    std::uint64_t order_reference_number = 0;
    char buy_sell_indicator = 0;
    std::uint32_t shares = 0;
    stock_field stock{};
    double price = 0;
    std::array<char, 4> attribution{};
};
struct order_executed : header {
    MVL_ITCH_KIND(69, "Order executed")
    static constexpr std::size_t size = 31;
    std::uint64_t order_reference_number = 0;
    std::uint32_t executed_shares = 0;
    std::uint64_t match_number = 0;
};
struct order_executed_with_price : header {
    MVL_ITCH_KIND(67, "Order executed with price")
    static constexpr std::size_t size = 36;
    std::uint64_t order_reference_number = 0;
    std::uint32_t executed_shares = 0;
    std::uint64_t match_number = 0;
    char printable = 0;
    double execution_price = 0;
};
struct order_cancel : header {
    MVL_ITCH_KIND(88, "Order cancel")
    static constexpr std::size_t size = 23;
    std::uint64_t order_reference_number = 0;
    std::uint32_t cancelled_shares = 0;
};
struct order_delete : header {
    MVL_ITCH_KIND(68, "Order delete")
    static constexpr std::size_t size = 19;
    std::uint64_t order_reference_number = 0;
};
struct order_replace : header {
    MVL_ITCH_KIND(85, "Order replace")
    static constexpr std::size_t size = 35;
    std::uint64_t original_order_reference_number = 0;
    std::uint64_t new_order_reference_number = 0;
    std::uint32_t shares = 0;
    double price = 0;
};
struct trade_non_cross : header {
    MVL_ITCH_KIND(80, "Trade non cross")
    static constexpr std::size_t size = 44;
    std::uint64_t order_reference_number = 0;
    char buy_sell_indicator = 0;
    std::uint32_t shares = 0;
    stock_field stock{};
    double price = 0;
    std::uint64_t match_number = 0;
};
struct trade_cross : header {
    MVL_ITCH_KIND(81, "Trade cross")
    static constexpr std::size_t size = 40;
    std::uint64_t shares = 0;
    stock_field stock{};
    double cross_price = 0;
    std::uint64_t match_number = 0;
    char cross_type = 0;
};
struct broken_trade : header {
    MVL_ITCH_KIND(66, "Broken trade order")
    static constexpr std::size_t size = 19;
    std::uint64_t match_number = 0;
};
struct noii {
    MVL_ITCH_KIND(73, "NOII")
};
struct rpii {
    MVL_ITCH_KIND(78, "RPII")
};
struct end_of_transmission {
    MVL_ITCH_KIND(95, "End of transmission")
};

#undef MVL_ITCH_KIND

using message =
    std::variant<system_event, stock_directory, stock_trading_action, reg_sho_short_sale_price_test,
                 market_participant_position, mwcb_decline_level, mwcb_status, ipo_quoting_period_update,
                 luld_auction_collar, operational_halt, add_order, add_order_with_attribution, order_executed,
                 order_executed_with_price, order_cancel, order_delete, order_replace, trade_non_cross,
                 trade_cross, broken_trade, noii, rpii, end_of_transmission>;

inline constexpr std::size_t message_kind_count = std::variant_size_v<message>;
static_assert(message_kind_count == 23);
static_assert(std::is_same_v<std::variant_alternative_t<1, message>, stock_directory>);
static_assert(std::is_same_v<std::variant_alternative_t<10, message>, add_order>);
static_assert(std::is_same_v<std::variant_alternative_t<19, message>, broken_trade>);
static_assert(std::is_same_v<std::variant_alternative_t<22, message>, end_of_transmission>);

// The code and display name of the alternative at `index`, for every index below the count.
struct message_kind_name {
    std::uint8_t code;
    std::string_view display_name;
};
inline constexpr std::array<message_kind_name, message_kind_count> message_kind_names = [] {
    std::array<message_kind_name, message_kind_count> names{};
    [&]<std::size_t... i>(std::index_sequence<i...>) {
        ((names[i] = {std::variant_alternative_t<i, message>::code,
                      std::variant_alternative_t<i, message>::display_name}),
         ...);
    }
    (std::make_index_sequence<message_kind_count>{});
    return names;
}();

}  // namespace mvl::itch
