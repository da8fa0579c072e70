#include "client/api/translate_error.h"

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>
#include <boost/system/errc.hpp>
#include <boost/system/generic_category.hpp>
#include <boost/system/system_category.hpp>
#include <cerrno>
#include <future>
#include <string>
#include <system_error>

#include "client/api/library_log.h"
#include "runtime/errors/layer_categories.h"

namespace {

using boost::system::error_code;
namespace ae = boost::asio::error;

constexpr std::uint32_t local = 0xE0000000u;
constexpr std::uint32_t remote = 0xF0000000u;

// Operating-system and errno codes, named by their portable meaning.
error_code os(std::errc e) {
    return {static_cast<int>(e), boost::system::system_category()};
}
error_code portable(std::errc e) {
    return {static_cast<int>(e), boost::system::generic_category()};
}
error_code os_cleared() {
    return {0, boost::system::system_category()};
}
error_code chord(int v) {
    return {v, mvl::chord::chord_category()};
}
error_code client(int v) {
    return {v, mvl::client::client_category()};
}
error_code serialization(int v) {
    return {v, mvl::serialization::serialization_category()};
}
error_code protocol(int v) {
    return {v, mvl::protocol::protocol_category()};
}
error_code network(int v) {
    return {v, mvl::network::network_category()};
}
error_code persistence(int v) {
    return {v, mvl::persistence::persistence_category()};
}
error_code crypto(int v) {
    return {v, mvl::crypto::crypto_category()};
}
error_code kernel(int v) {
    return {v, mvl::kernel::kernel_category()};
}
error_code query(int v) {
    return {v, mvl::query::query_category()};
}

struct translation_row {
    const char* what;
    error_code error;
    std::uint32_t origin;
    std::uint32_t status;
};

// Platform numbers are written as the conditions they stand for: a system or errno code by its
// std::errc meaning, the resolver's codes by asio's enumerators.
const translation_row translation_rows[] = {
    {"cleared system code", os_cleared(), local, 0x00000000u},
    {"cleared layer code", chord(0), remote, 0x00000000u},

    {"chord 1", chord(1), local, 0xD2000012u},
    {"chord 2", chord(2), local, 0xD2000012u},
    {"chord 3", chord(3), local, 0xD2000012u},
    {"chord 4", chord(4), local, 0xA3000031u},
    {"chord 5", chord(5), local, 0xF3000002u},
    {"chord 6", chord(6), local, 0xF3000011u},
    {"chord 7", chord(7), local, 0xF3000002u},
    {"chord 8", chord(8), local, 0xD2000012u},
    {"chord 9", chord(9), local, 0xF3000002u},
    {"chord 10", chord(10), local, 0xF3000002u},
    {"chord 11", chord(11), local, 0xC2000018u},
    {"chord 12", chord(12), local, 0xB200002Eu},
    {"chord 13", chord(13), local, 0xF3000002u},
    {"chord 20 local", chord(20), local, 0xE3000002u},
    {"chord 20 remote", chord(20), remote, 0xF3000002u},
    {"chord 20 operation origin counts as remote", chord(20), 0xB0000000u, 0xF3000002u},
    {"chord 257 is read by its low byte", chord(257), local, 0xD2000012u},

    {"client 1", client(1), remote, 0xE3000002u},
    {"client 2", client(2), remote, 0xC100000Bu},
    {"client 3", client(3), remote, 0xE3000002u},
    {"client 4 local", client(4), local, 0xE3000002u},
    {"client 4 remote", client(4), remote, 0xF3000002u},

    {"serialization 1", serialization(1), local, 0xA3000031u},
    {"serialization 2", serialization(2), remote, 0xA3000031u},
    {"serialization 5", serialization(5), local, 0xA3000031u},
    {"serialization 99", serialization(99), local, 0xA3000031u},

    {"protocol 1", protocol(1), local, 0xA3000016u},
    {"protocol 2", protocol(2), local, 0xF3000011u},
    {"protocol 3", protocol(3), local, 0xA3000004u},
    {"protocol 4", protocol(4), local, 0xF3000002u},
    {"protocol 5", protocol(5), local, 0xE3000002u},

    {"network 1", network(1), local, 0xD200000Au},
    {"network 2", network(2), local, 0xD200000Fu},
    {"network 3", network(3), local, 0xD200000Fu},
    {"network 4", network(4), local, 0xA3000031u},
    {"network 5", network(5), local, 0xA3000031u},
    {"network 6", network(6), local, 0xF3000002u},
    {"network 7", network(7), local, 0xE2000046u},
    {"network 8", network(8), local, 0xF3000002u},
    {"network 9", network(9), local, 0xD2000047u},
    {"network 0x7F", network(0x7F), remote, 0xD2000047u},

    {"persistence 1", persistence(1), local, 0xB1000008u},
    {"persistence 2", persistence(2), local, 0xF3000048u},
    {"persistence 3", persistence(3), local, 0xF3000011u},
    {"persistence 4", persistence(4), local, 0xC2000018u},
    {"persistence 5 is remote even locally", persistence(5), local, 0xF3000001u},
    {"persistence 6", persistence(6), local, 0xF3000002u},
    {"persistence 7", persistence(7), local, 0xD2000017u},
    {"persistence 8", persistence(8), local, 0xD200000Au},
    {"persistence 9", persistence(9), local, 0xF3000002u},
    {"persistence 10", persistence(10), local, 0xF3000002u},
    {"persistence 11", persistence(11), local, 0xF3000034u},
    {"persistence 12", persistence(12), local, 0xB1000009u},
    {"persistence 13", persistence(13), local, 0xF3000002u},
    {"persistence 14", persistence(14), local, 0xC200002Bu},
    {"persistence 15", persistence(15), local, 0xF3000002u},
    {"persistence 16", persistence(16), local, 0xE3000002u},

    {"crypto 1", crypto(1), local, 0xC2000041u},
    {"crypto 2", crypto(2), local, 0xF2000038u},
    {"crypto 3", crypto(3), local, 0xF2000038u},
    {"crypto 4 local", crypto(4), local, 0xE3000002u},
    {"crypto 4 remote", crypto(4), remote, 0xF3000002u},
    {"crypto 7 is an unlisted code", crypto(7), local, 0xE3000002u},
    {"crypto 11 is no portable EAGAIN", crypto(11), remote, 0xF3000002u},

    {"kernel 1 local", kernel(1), local, 0xB1000008u},
    {"kernel 1 remote", kernel(1), remote, 0xB1000008u},
    {"kernel 2", kernel(2), local, 0xB1000009u},
    {"kernel 3", kernel(3), local, 0xB200001Au},
    {"kernel 4", kernel(4), local, 0xF3000011u},
    {"kernel 5", kernel(5), local, 0xF3000002u},
    {"kernel 6", kernel(6), local, 0xF3000048u},
    {"kernel 7", kernel(7), local, 0xF3000002u},
    {"kernel 8", kernel(8), local, 0xC1000019u},
    {"kernel 9", kernel(9), local, 0xB200002Du},
    {"kernel 10", kernel(10), local, 0xB000001Eu},
    {"kernel 11", kernel(11), local, 0xC2000018u},
    {"kernel 12", kernel(12), local, 0xB1000022u},
    {"kernel 13", kernel(13), local, 0xB1000023u},
    {"kernel 14", kernel(14), local, 0xB1000024u},
    {"kernel 15", kernel(15), local, 0xB0000025u},
    {"kernel 16", kernel(16), local, 0xB0000026u},
    {"kernel 17", kernel(17), local, 0xB1000027u},
    {"kernel 18", kernel(18), local, 0xB1000028u},
    {"kernel 19", kernel(19), local, 0xB0000029u},
    {"kernel 20", kernel(20), local, 0xB000002Au},
    {"kernel 21", kernel(21), local, 0xC200002Bu},
    {"kernel 22", kernel(22), local, 0xB200002Eu},
    {"kernel 23", kernel(23), local, 0xA3000004u},
    {"kernel 24", kernel(24), local, 0xF2000036u},
    {"kernel 25", kernel(25), local, 0xB2000037u},
    {"kernel 26", kernel(26), local, 0xF2000038u},
    {"kernel 27", kernel(27), local, 0xB1000039u},
    {"kernel 28", kernel(28), local, 0xC2000044u},
    {"kernel 29", kernel(29), local, 0xF3000002u},
    {"kernel 30 local", kernel(30), local, 0xE3000002u},

    {"query 1", query(1), local, 0xC2000042u},
    {"query 2", query(2), local, 0xC2000042u},
    {"query 3", query(3), local, 0xB0000025u},
    {"query 4", query(4), local, 0xC2000043u},
    {"query 5", query(5), remote, 0xF3000002u},

    {"no space on device", os(std::errc::no_space_on_device), local, 0xF3000033u},
    {"portable no space", portable(std::errc::no_space_on_device), remote, 0xF3000033u},
    {"timed out", os(std::errc::timed_out), local, 0xD200000Au},
    {"operation canceled (aborted I/O)", make_error_code(ae::operation_aborted), local, 0xD200000Au},
    {"portable canceled", portable(std::errc::operation_canceled), local, 0xD200000Au},
    {"function not supported", os(std::errc::function_not_supported), local, 0xF3000011u},
    {"not supported", portable(std::errc::not_supported), local, 0xF3000011u},
    {"interrupted", os(std::errc::interrupted), local, 0xF2000045u},
    {"I/O pending", os(std::errc::operation_in_progress), local, 0xD200000Au},
    {"I/O incomplete", os(std::errc::connection_already_in_progress), local, 0xD200000Au},
    {"invalid argument", make_error_code(ae::invalid_argument), local, 0xC2000018u},
    {"portable invalid argument", portable(std::errc::invalid_argument), local, 0xC2000018u},
    {"network reset", make_error_code(ae::network_reset), local, 0xD200000Fu},
    {"connection reset", make_error_code(ae::connection_reset), local, 0xD200000Fu},
    {"not connected", make_error_code(ae::not_connected), local, 0xD200001Bu},
    {"connection refused", make_error_code(ae::connection_refused), remote, 0xD300000Eu},
    {"host not found", make_error_code(ae::host_not_found), local, 0xD2000005u},
    {"host not found, try again", make_error_code(ae::host_not_found_try_again), local, 0xD2000005u},
    {"out of memory local", make_error_code(ae::no_memory), local, 0xE3000003u},
    {"out of memory remote", os(std::errc::not_enough_memory), remote, 0xF3000003u},
    {"try again", make_error_code(ae::try_again), local, 0xD2000017u},
    {"argument out of domain local", portable(std::errc::argument_out_of_domain), local, 0xE3000002u},
    {"argument out of domain remote", portable(std::errc::argument_out_of_domain), remote, 0xF3000002u},
    {"connection aborted", make_error_code(ae::connection_aborted), local, 0xD200000Fu},
    {"unlisted system condition local", os(std::errc::no_such_file_or_directory), local, 0xE3000001u},
    {"unlisted system condition remote", os(std::errc::permission_denied), remote, 0xF3000001u},
    {"unlisted portable condition", portable(std::errc::executable_format_error), local, 0xE3000001u},
    {"asio miscellaneous end of file", make_error_code(ae::eof), local, 0xE3000002u},
    {"resolver service not found", make_error_code(ae::service_not_found), remote, 0xF3000002u},
};

TEST(TranslateError, EveryCategoryByTable) {
    for (const auto& row : translation_rows) {
        EXPECT_EQ(static_cast<std::uint32_t>(mvl::api::translate_error(row.error, row.origin)), row.status)
            << row.what << " (" << row.error.message() << ")";
    }
}

// Standard-library codes (what std::system_error carries): layer codes converted to them keep
// their category; the standard system and generic categories count as the operating system's.
TEST(TranslateError, StandardLibraryCodesByTheSameTable) {
    const struct {
        const char* what;
        std::error_code error;
        std::uint32_t status;
    } rows[] = {
        {"converted chord code", chord(1), 0xD2000012u},
        {"converted network code", network(9), 0xD2000047u},
        {"converted system code", os(std::errc::connection_refused), 0xD300000Eu},
        {"standard generic code", std::make_error_code(std::errc::no_space_on_device), 0xF3000033u},
        {"standard system code", std::error_code(ECONNRESET, std::system_category()), 0xD200000Fu},
        {"unlisted standard category", std::make_error_code(std::future_errc::broken_promise), 0xE3000002u},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(static_cast<std::uint32_t>(mvl::api::translate_error(row.error, local)), row.status)
            << row.what;
    }
}

TEST(TranslateError, ClearedCodeSetsNoLastSystemError) {
    errno = 0;
    EXPECT_EQ(mvl::api::translate_error(os_cleared(), local), MVL_SUCCESS);
    EXPECT_EQ(errno, 0);
}

TEST(TranslateError, SystemFailuresLeaveTheThreadsLastSystemError) {
    namespace le = mvl::api::system_last_error;
    const struct {
        const char* what;
        error_code error;
        int last_error;
    } rows[] = {
        {"system code as it is", os(std::errc::connection_refused), ECONNREFUSED},
        {"system code as it is (unlisted)", os(std::errc::no_such_file_or_directory), ENOENT},
        {"portable EINVAL", portable(std::errc::invalid_argument), le::seek},
        {"portable ENOEXEC", portable(std::errc::executable_format_error), le::bad_format},
        {"portable EACCES", portable(std::errc::permission_denied), le::access_denied},
        {"persistence I/O error", persistence(5), le::io_device},
    };
    for (const auto& row : rows) {
        errno = 0;
        mvl::api::translate_error(row.error, local);
        EXPECT_EQ(errno, row.last_error) << row.what;
    }
}

TEST(TranslateError, ConditionsWithTheirOwnStatusLeaveNoLastSystemError) {
    for (const auto& e : {os(std::errc::no_space_on_device), os(std::errc::timed_out),
                          os(std::errc::interrupted), portable(std::errc::not_supported)}) {
        errno = 0;
        mvl::api::translate_error(e, local);
        EXPECT_EQ(errno, 0) << e.message();
    }
}

TEST(SetSystemLastError, PortableNumbersByPlatformCondition) {
    namespace le = mvl::api::system_last_error;
    const struct {
        int portable;
        int platform;
    } rows[] = {
        {EPERM, le::access_denied},
        {EACCES, le::access_denied},
        {EROFS, le::access_denied},
        {ENOENT, le::file_not_found},
        {EIO, le::io_device},
        {ENOEXEC, le::bad_format},
        {EBADF, le::invalid_handle},
        {EAGAIN, le::sharing_violation},
        {EBUSY, le::lock_violation},
        {EEXIST, le::file_exists},
        {EISDIR, le::cannot_make},
        {EINVAL, le::seek},
        {ESPIPE, le::seek},
        {ENFILE, le::no_more_files},
        {EMFILE, le::no_more_files},
        {ENOSPC, le::handle_disk_full},
        {ENOTEMPTY, le::dir_not_empty},
        {EDOM, le::gen_failure},
        {0, le::gen_failure},
    };
    for (const auto& row : rows) {
        errno = 0;
        mvl::api::set_system_last_error(row.portable);
        EXPECT_EQ(errno, row.platform) << row.portable;
    }
}

std::string captured;
void capture(std::uint8_t level, std::string_view text) {
    captured += std::to_string(level) + ":" + std::string(text) + "\n";
}

TEST(TranslateError, DelayedNetworkReplyIsLoggedAsAnError) {
    captured.clear();
    const auto previous = mvl::api::set_log_sink(&capture);
    mvl::api::translate_error(network(6), local);
    mvl::api::translate_error(network(5), local);
    mvl::api::set_log_sink(previous);
    EXPECT_EQ(captured, "4:received a network delayed error from the remote that we should not have\n");
}

}  // namespace
