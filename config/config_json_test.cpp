/*
 * Holds the configuration's JSON reader and writer, and the text forms of endpoints and ids, to
 * exact results. The document tests feed literal JSON to `parse` and compare the code, the message
 * and the fields it leaves behind; the writer is checked against a hand-written default document
 * and by a round trip. The round trip rests on `perturb`, which moves leaves off their defaults,
 * and on `count_changed`, which proves that they moved; both walk the sections through
 * `visit_members`. The tests share constant data and the process locale, which one of them changes
 * and puts back.
 */
#include "config/config_json.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <ostream>

#include "config/config_text.h"
#include "runtime/errors/json_category.h"
#include "runtime/platform/endpoint_text.h"

namespace mvl::config {
namespace {

using nlohmann::json;

// A section's key is looked up by its type at compile time. The names are spelled out because
// existing files and the key paths in messages depend on them: with a changed key, the section in
// an old file would be ignored as unknown, without an error.
static_assert(section_key<local>() == "local" && section_key<global>() == "global" &&
              section_key<depot>() == "depot" && section_key<user>() == "user" &&
              section_key<limiter>() == "limiter" && section_key<logger>() == "logger" &&
              section_key<network>() == "network" && section_key<chord>() == "chord" &&
              section_key<debug>() == "debug" && section_key<cluster>() == "cluster" &&
              section_key<security>() == "security");

// Credentials have no text output at all.
template <class T>
concept streamable = requires(std::ostream& out, const T& t) {
    // Also satisfied through an implicit conversion, such as one to bool or const char*, so adding
    // one to a credential type would trip the assertion below.
    out << t;
};
// Keeps a credential from being logged by accident: streaming one does not compile.
static_assert(!streamable<secret_text>);
// fmt marks a type it cannot format by a formatter that has no default constructor, so this fails
// as soon as someone specializes the formatter for credentials.
static_assert(!std::is_default_constructible_v<fmt::formatter<secret_text, char>>);

// Every key with its default, written out by hand from the settings tables.
constexpr const char* default_document = R"({
 "global": {
  "cluster": {"acl_cache_duration": 60000, "acl_cache_size": 100000, "enable_remote_acl_fetch": true,
   "enable_replication": true, "enable_statistics": true, "max_transaction_duration": 15000, "max_versions": 3,
   "persisted_firehose": "", "persisted_firehose_shard_size": 3600000, "publish_firehose": false,
   "replication_factor": 1, "statistics_refresh_interval": 5000, "storage_engine": "rocksdb"},
  "security": {"cluster_private_file": "", "enable_purge_all": false, "enable_stop": false, "enabled": false,
   "encrypt_traffic": false, "user_list": ""}},
 "local": {
  "chord": {"bootstrapping_peers": [], "max_stabilization_interval": 60000, "min_stabilization_interval": 100,
   "no_stabilization": false, "node_id": "0-0-0-0", "sync_before_join": false},
  "debug": {"log_small_append_percentage": 0},
  "depot": {
   "async_ts": {"flush_deadline": 4000, "flush_old_deadline": 3600000, "old_cutoff": 0,
    "pipeline_buffer_size": 104857600, "pipeline_queue_length": 100000, "pipelines": 1},
   "rocksdb": {"additional_options": "", "blob_file_size": 268435456, "blob_garbage_collection_age_cutoff": 0.25,
    "block_based_table_options": "", "block_size": 65536,
    "cloud": {
     "aws": {"access_key_id": "", "config_file": "", "encryption_key_id": "", "secret_key": "",
      "transfer_manager_buffer_size": 5242880, "transfer_manager_threads": 8, "use_instance_auth": false,
      "use_transfer_manager": false},
     "bucket": {"destination_prefix": "mvl.db.", "destination_suffix": "test.bucket", "path_prefix": "",
      "region": "us-east-1", "source_prefix": "mvl.db.", "source_suffix": "test.bucket"},
     "constant_sst_file_size_in_sst_file_manager": -1, "create_bucket_if_missing": true,
     "local_sst_cache_size": 18446744073709551615, "number_objects_listed_in_one_iteration": 5000,
     "provider": "none", "request_timeout": 0},
    "column_family_options": "", "compaction": "leveled", "create_if_missing": true, "data_cache": 33554432,
    "direct_read": false, "direct_write": false, "disable_auto_compaction": false, "disable_manifest_sync": false,
    "disable_wal": false, "enable_blob_garbage_collection": true, "enable_blob_storage": false, "hi_threads": 1,
    "max_background_flushes": 1, "max_bytes": 0, "max_open_files": 0, "max_total_wal_size": 268435456,
    "min_blob_size": 4096, "paranoid_checks": true, "paranoid_file_checks": false, "persistent_cache_nvme_optimization": false,
    "persistent_cache_path": "", "persistent_cache_size": 0, "rate_limit": 0, "read_only": false, "root": "db",
    "sst_partitionner_threshold": 0, "storage_warning_interval": 3600000, "storage_warning_level": 90,
    "sync_every_write": false, "table_mem_budget": 33554432, "threads": 2, "tiered_storage": [], "wal": ""}},
  "limiter": {"allow_cache_after_insert": true, "max_bytes_hard": 0, "max_bytes_hard_percentage": 0,
   "max_bytes_soft": 0, "max_bytes_soft_percentage": 0, "max_trim_queue_length": 10000000,
   "memory_statistics_refresh": 0},
  "logger": {"flush_interval": 3000, "log_directory": "", "log_level": 2, "log_to_console": false,
   "log_to_syslog": false},
  "network": {"advertise_as": "127.0.0.1:2836", "client_timeout": 300000, "firehose_endpoint": "127.0.0.1:3836",
   "firehose_publishing_threads": 1, "hi_partitions_count": 2, "idle_timeout": 900000,
   "listen_on": "127.0.0.1:2836", "log_slow_operation_ms": 0, "max_in_buffer_size": 134217728,
   "max_out_buffer_size": 134217728, "new_version_check": true, "parallelism": 0, "partitions_count": 0,
   "profile_performance": false, "server_sessions": 0, "threads_per_partition": 0, "total_server_sessions": 0},
  "user": {"daemon": false}}})";

// Pins the defaults, the key names and the compact form together. A new setting or a changed
// default has to be entered in default_document by hand, otherwise this test fails.
TEST(ConfigJson, EmptyDocumentWritesEveryDefault) {
    node_configuration configuration;
    const auto result = parse("{}", configuration);
    ASSERT_FALSE(result.code.failed()) << result.message;
    EXPECT_TRUE(result.message.empty());
    EXPECT_EQ(configuration, node_configuration{});
    const std::string written = to_json_text(configuration);
    const json expected = json::parse(default_document);
    // Compares values first, which gives a readable difference; the next line then compares bytes.
    // The expected side can be laid out freely because parsing and dumping it again drops its line
    // breaks and sorts its keys.
    EXPECT_EQ(json::parse(written), expected);
    EXPECT_EQ(written, expected.dump());  // compact, keys ascending
    // JSON comparison treats -1 and -1.0 as equal, so the number format is checked in the text.
    // The trailing comma is part of the match: 0.250001 or -1.0 would not be found.
    EXPECT_NE(written.find("\"blob_garbage_collection_age_cutoff\":0.25,"), std::string::npos);
    EXPECT_NE(written.find("\"constant_sst_file_size_in_sst_file_manager\":-1,"), std::string::npos);
}

// The code is a plain number, so the rows pin the numeric values of json_error and a renumbered
// enumerator fails them.
struct bad_row {
    const char* document;
    int code;
    const char* message;
};

// The rows fix which check reports first and what the message shows. A bad element of an array is
// reported at the array's key, without an index and with the whole array as the value: `[5]` fails
// at `tiered_storage`, not at `tiered_storage[0]`. A value of the wrong kind for `local` is
// withheld because credentials lie somewhere below that section, while the one for `local.user` is
// shown. A document that is not an object has an empty key path and shows null, not the array
// found.
TEST(ConfigJson, BadDocuments) {
    const bad_row rows[] = {
        {"[]", 65538, "At key '': Expected a JSON object.\n<null>: null"},
        {R"({"local":{"depot":{"rocksdb":{"root":5}}}})", 65540,
         "At key 'local.depot.rocksdb.root': Expected a string.\n<number>: 5"},
        {R"({"local":{"depot":{"rocksdb":{"root":null}}}})", 65540,
         "At key 'local.depot.rocksdb.root': Expected a string.\n<null>: null"},
        {R"({"global":{"cluster":{"replication_factor":-1}}})", 65542,
         "At key 'global.cluster.replication_factor': Expected a number.\n<number>: -1"},
        {R"({"local":{"logger":{"log_level":4.0}}})", 65543,
         "At key 'local.logger.log_level': Expected an integer number.\n<number>: 4.0"},
        {R"({"local":{"network":{"listen_on":""}}})", 65546,
         "At key 'local.network.listen_on': Expected an endpoint.\n<string>: \"\""},
        {R"({"local":{"network":{"listen_on":2836}}})", 65540,
         "At key 'local.network.listen_on': Expected a string.\n<number>: 2836"},
        {R"({"local":{"depot":{"rocksdb":{"tiered_storage":[{"path":"a","size":"big"}]}}}})", 65542,
         "At key 'local.depot.rocksdb.tiered_storage': Expected a number.\n<JSON array>: [\n    {\n        "
         "\"path\": "
         "\"a\",\n        \"size\": \"big\"\n    }\n]"},
        {R"({"local":{"depot":{"rocksdb":{"tiered_storage":[5]}}}})", 65538,
         "At key 'local.depot.rocksdb.tiered_storage': Expected a JSON object.\n<JSON array>: [\n    5\n]"},
        {R"({"local":"x"})", 65538, "At key 'local': Expected a JSON object.\n<string>: (value not shown)"},
        {R"({"local":{"user":"x"}})", 65538, "At key 'local.user': Expected a JSON object.\n<string>: \"x\""},
        {R"({"global":{"cluster":[1]}})", 65538,
         "At key 'global.cluster': Expected a JSON object.\n<JSON array>: [\n    1\n]"},
        {R"({"local":{"chord":{"bootstrapping_peers":"a"}}})", 65539,
         "At key 'local.chord.bootstrapping_peers': Expected a JSON array.\n<string>: \"a\""},
        {R"({"local":{"chord":{"bootstrapping_peers":["1.2.3.4:5", "nowhere"]}}})", 65546,
         "At key 'local.chord.bootstrapping_peers': Expected an endpoint.\n<JSON array>: [\n    "
         "\"1.2.3.4:5\",\n    "
         "\"nowhere\"\n]"},
        {R"({"local":{"chord":{"node_id":"1-2-3"}}})", 65545,
         "At key 'local.chord.node_id': Expected an id.\n<string>: \"1-2-3\""},
        {R"({"local":{"user":{"daemon":1}}})", 65541,
         "At key 'local.user.daemon': Expected a boolean.\n<number>: 1"},
        {R"({"local":{"depot":{"rocksdb":{"cloud":{"request_timeout":"5"}}}}})", 65542,
         "At key 'local.depot.rocksdb.cloud.request_timeout': Expected a number.\n<string>: \"5\""},
        {R"({"local":{"depot":{"rocksdb":{"cloud":{"constant_sst_file_size_in_sst_file_manager":1.5}}}}})",
         65543,
         "At key 'local.depot.rocksdb.cloud.constant_sst_file_size_in_sst_file_manager': Expected an integer "
         "number.\n<number>: 1.5"},
        {R"({"global":{"cluster":{"persisted_firehose":{"a":[1,true]}}}})", 65540,
         "At key 'global.cluster.persisted_firehose': Expected a string.\n<JSON object>: {\n    \"a\": [\n   "
         "     1,\n"
         "        true\n    ]\n}"},
        {R"({"local":{"depot":{"rocksdb":{"blob_garbage_collection_age_cutoff":"x"}}}})", 65542,
         "At key 'local.depot.rocksdb.blob_garbage_collection_age_cutoff': Expected a number.\n<string>: "
         "\"x\""},
    };
    // Each row gets a fresh configuration, since a failed read may already have stored earlier
    // members.
    for (const auto& r : rows) {
        node_configuration configuration;
        const auto result = parse(r.document, configuration);
        EXPECT_EQ(result.code, mvl::json::make_error(static_cast<mvl::json::json_error>(r.code)))
            << r.document;
        EXPECT_EQ(result.message, r.message) << r.document;
    }
}

// The number 918273645 stands in for a credential and is searched for in each message. It is
// wrapped in an array to give it the wrong type, so the reader fails exactly at the credential's
// key.
TEST(ConfigJson, CredentialsNeverInMessages) {
    const char* keys[] = {"access_key_id", "secret_key", "encryption_key_id"};
    for (const char* key : keys) {
        // In a fmt string `{{` and `}}` stand for single braces, and the lone `{}` takes the key.
        // For secret_key the innermost part becomes `{"secret_key":[918273645]}`.
        const std::string document = fmt::format(
            R"({{"local":{{"depot":{{"rocksdb":{{"cloud":{{"aws":{{"{}":[918273645]}}}}}}}}}}}})", key);
        node_configuration configuration;
        const auto result = parse(document.c_str(), configuration);
        EXPECT_EQ(result.code, mvl::json::make_error(mvl::json::json_error::expected_string)) << key;
        EXPECT_EQ(result.message,
                  fmt::format("At key 'local.depot.rocksdb.cloud.aws.{}': Expected a string.\n"
                              "<credential>: (value not shown)",
                              key));
        EXPECT_EQ(result.message.find("918273645"), std::string::npos);

        // Calls the mapping directly to look at the record itself: callers that skip `parse`
        // receive key_error, so the value has to be gone there too and not merely left out of the
        // message.
        key_error record;
        from_json(json::parse(document), configuration, record);
        EXPECT_TRUE(record.offending_value.is_null()) << key;
        EXPECT_TRUE(record.value_withheld);
    }
    // What is found where a section that holds credentials should be may carry them too.
    struct row {
        const char* document;
        const char* message;
    };
    // A section of the wrong kind is reported at its own path, and the kind in angle brackets is
    // the one thing said about what was found. In the second row the secret sits two levels
    // deeper, inside an array where `cloud` should be an object, and showing that array would
    // print it.
    const row sections[] = {
        {R"({"local":{"depot":{"rocksdb":{"cloud":{"aws":["918273645"]}}}}})",
         "At key 'local.depot.rocksdb.cloud.aws': Expected a JSON object.\n<JSON array>: (value not shown)"},
        {R"({"local":{"depot":{"rocksdb":{"cloud":[{"aws":{"secret_key":"918273645"}}]}}}})",
         "At key 'local.depot.rocksdb.cloud': Expected a JSON object.\n<JSON array>: (value not shown)"},
        {R"({"local":{"depot":"918273645"}})",
         "At key 'local.depot': Expected a JSON object.\n<string>: (value not shown)"},
    };
    for (const auto& r : sections) {
        node_configuration configuration;
        const auto result = parse(r.document, configuration);
        EXPECT_EQ(result.code, mvl::json::make_error(mvl::json::json_error::expected_object)) << r.document;
        EXPECT_EQ(result.message, r.message);
        EXPECT_EQ(result.message.find("918273645"), std::string::npos);
    }
}

// Covers input that is accepted although it is not stored as written: fractions are cut off, large
// numbers lose their high bits, and unknown keys are skipped at the top level and inside a
// section.
TEST(ConfigJson, AcceptedValues) {
    node_configuration c;
    const auto result = parse(R"({
        "unknown": {"deep": [1, 2]},
        "global": {"cluster": {"replication_factor": 2.9, "persisted_firehose": "$mvl.firehose", "extra": 1}},
        "local": {
          "debug": {"log_small_append_percentage": 65537},
          "logger": {"log_level": "WARNING", "flush_interval": 12.7},
          "limiter": {"max_bytes_soft_percentage": 70000.9},
          "network": {"listen_on": "[::1]:99", "advertise_as": "10.0.0.7:1", "new_version_check": false},
          "chord": {"node_id": "a-b-c-ffffffffffffffff", "bootstrapping_peers": ["1.2.3.4:5", "[fe80::1]:6"]},
          "depot": {"rocksdb": {"root": "/var/mvl", "threads": 4294967297,
                                "tiered_storage": [{"path": "fast", "size": 10}, {"size": 20}],
                                "cloud": {"local_sst_cache_size": 18446744073709551615,
                                          "constant_sst_file_size_in_sst_file_manager": -5,
                                          "aws": {"transfer_manager_threads": 1e19, "secret_key": "s3cr3t"}}}}}})",
                              c);
    ASSERT_FALSE(result.code.failed()) << result.message;
    // A fraction is cut, not rounded: 2.9 gives 2. Compare log_level in BadDocuments, where even
    // 4.0 is refused.
    EXPECT_EQ(c.global.cluster.replication_factor, 2u);
    EXPECT_EQ(c.global.cluster.persisted_firehose, "$mvl.firehose");
    // 65537 is 65536 + 1, and only the low bits are kept.
    EXPECT_EQ(c.local.debug.log_small_append_percentage, 1);
    // Names match in any letter case.
    EXPECT_EQ(c.local.logger.log_level, log_level::warning);
    EXPECT_EQ(c.local.logger.flush_interval, duration(12));
    // The fraction goes first and the high bits after it: 70000.9 becomes 70000, and 70000 - 65536
    // = 4464 is stored.
    EXPECT_EQ(c.local.limiter.max_bytes_soft_percentage, static_cast<std::uint16_t>(70000));
    EXPECT_EQ(mvl::sys::endpoint_text(c.local.network.listen_on), "[::1]:99");
    EXPECT_EQ(mvl::sys::endpoint_text(c.local.network.advertise_as), "10.0.0.7:1");
    EXPECT_FALSE(c.local.network.new_version_check);
    // The text starts with the most significant word while the array starts with the least
    // significant, so the last word of the text is element 0 and `a` is element 3.
    EXPECT_EQ(c.local.chord.node_id, (id{0xffffffffffffffff, 0xc, 0xb, 0xa}));
    ASSERT_EQ(c.local.chord.bootstrapping_peers.size(), 2u);
    EXPECT_EQ(mvl::sys::endpoint_text(c.local.chord.bootstrapping_peers[1]), "[fe80::1]:6");
    EXPECT_EQ(c.local.depot.rocksdb.root, "/var/mvl");
    EXPECT_EQ(c.local.depot.rocksdb.threads, 1u);  // low 32 bits
    // Tiers need not be complete: the second one has no path and gets an empty string.
    EXPECT_EQ(c.local.depot.rocksdb.tiered_storage, (std::vector<tier>{{"fast", 10}, {"", 20}}));
    // The largest 64-bit value must stay an integer all the way; through a double it would round
    // up to 2^64, which no longer fits.
    EXPECT_EQ(c.local.depot.rocksdb.cloud.local_sst_cache_size, 18446744073709551615ull);
    EXPECT_EQ(c.local.depot.rocksdb.cloud.constant_sst_file_size_in_sst_file_manager, -5);
    // 1e19 reaches the reader as a floating-point number. It lies above the signed 64-bit limit of
    // about 9.2e18 and below the unsigned one of about 1.8e19, so a conversion by way of a signed
    // integer would fail here.
    EXPECT_EQ(c.local.depot.rocksdb.cloud.aws.transfer_manager_threads, 10000000000000000000ull);
    EXPECT_EQ(c.local.depot.rocksdb.cloud.aws.secret_key.reveal(), "s3cr3t");

    const std::string written = to_json_text(c);
    // Unknown keys are dropped on reading, so writing a configuration back does not preserve them.
    EXPECT_EQ(written.find("unknown"), std::string::npos);
    EXPECT_EQ(written.find("extra"), std::string::npos);
    // The level was read as the name WARNING but is written as its number.
    EXPECT_NE(written.find(R"("log_level":3)"), std::string::npos);
}

// Covers names and numbers. An unknown name such as "verbose" is not an error but gives level 0,
// detailed. Numbers keep their low 8 bits without a range check: 260 - 256 = 4 is error, and -1
// becomes 255, a value that none of the other rows names.
TEST(ConfigJson, LogLevelNames) {
    struct row {
        const char* level;
        log_level expected;
    };
    // The level is pasted into the document as raw JSON, so names carry their own quotes and
    // numbers have none.
    const row rows[] = {{"\"detailed\"", log_level::detailed},
                        {"\"Debug\"", log_level::debug},
                        {"\"INFO\"", log_level::info},
                        {"\"error\"", log_level::error},
                        {"\"panic\"", log_level::panic},
                        {"\"verbose\"", log_level::detailed},
                        {"260", log_level::error},
                        {"-1", static_cast<log_level>(255)}};
    for (const auto& r : rows) {
        node_configuration c;
        const std::string document = fmt::format(R"({{"local":{{"logger":{{"log_level":{}}}}}}})", r.level);
        ASSERT_FALSE(parse(document.c_str(), c).code.failed()) << r.level;
        EXPECT_EQ(c.local.logger.log_level, r.expected) << r.level;
    }
}

// Level names are lower-cased byte by byte in ASCII, whatever the process locale.
TEST(ConfigJson, LogLevelNamesIgnoreTheLocale) {
    // Copied into a string because the buffer setlocale returns may be overwritten by the next
    // call.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // Systems spell this locale in two ways, so both are tried. A failed setlocale leaves the
    // locale as it was, so skipping needs no restore. In this locale tolower turns `I` into a
    // dotless i; "INFO" would then match no name and end up as level 0.
    if (!std::setlocale(LC_ALL, "tr_TR.iso88599") && !std::setlocale(LC_ALL, "tr_TR.ISO-8859-9"))
        GTEST_SKIP() << "no Turkish single-byte locale here";
    node_configuration c;
    const auto result = parse(R"({"local":{"logger":{"log_level":"INFO"}}})", c);
    // Restored before the assertion: ASSERT leaves the function on failure, and later tests would
    // run in the Turkish locale.
    std::setlocale(LC_ALL, previous.c_str());
    ASSERT_FALSE(result.code.failed()) << result.message;
    EXPECT_EQ(c.local.logger.log_level, log_level::info);
}

// The order that counts is that of the members in the structures, neither the order in the text
// nor the alphabetical one. flush_interval comes before log_level in both of those and is still
// not read, because log_level fails first. Reordering members therefore changes what a failed read
// leaves behind.
TEST(ConfigJson, ReadingStopsAtFirstFailure) {
    node_configuration c;
    const auto result = parse(
        R"({"local":{"user":{"daemon":true},"logger":{"flush_interval":9,"log_level":1.5,"log_to_console":true},
                                 "network":{"parallelism":4}},
                                 "global":{"cluster":{"replication_factor":7}}})",
        c);
    EXPECT_EQ(result.code, mvl::json::make_error(mvl::json::json_error::expected_integer));
    EXPECT_TRUE(c.local.user.daemon);                          // before the failure
    EXPECT_EQ(c.local.logger.log_level, log_level::info);      // the failing key keeps its value
    EXPECT_EQ(c.local.logger.flush_interval, duration(3000));  // after the failing key in member order
    EXPECT_FALSE(c.local.logger.log_to_console);               // after it: untouched
    // The failure ends the whole read, not just its section: network and global stay at their
    // defaults as well.
    EXPECT_EQ(c.local.network.parallelism, 0);
    EXPECT_EQ(c.global.cluster.replication_factor, 1u);
}

TEST(ConfigJson, SyntaxErrorPointsAtTheLine) {
    node_configuration c;
    // A value off its default, so that both a partial read and a reset to defaults would show in
    // the comparison below.
    c.global.cluster.replication_factor = 5;
    const auto result = parse("{\n  \"local\": {},\n  \"global\": x\n}", c);
    // 101 is the JSON library's own id for a syntax error. It is passed on unchanged in the "json"
    // category, far from the 65538 and up used for values that do not fit.
    EXPECT_EQ(result.code, boost::system::error_code(101, mvl::json::json_category()));
    // The caret stands under the character where parsing failed: `x` has 12 characters before it
    // on its line, so 12 spaces precede the caret.
    EXPECT_EQ(result.message,
              "At line 3: Expected string literal / Unexpected end of input.\n"
              "  \"global\": x\n"
              "            ^");
    node_configuration expected;
    expected.global.cluster.replication_factor = 5;
    EXPECT_EQ(c, expected);

    // Text that ends in the middle still names a line. rfind with position 0 tests for a prefix,
    // since it looks for a match at the start only.
    const auto truncated = parse("{\"local\": ", c);
    EXPECT_EQ(truncated.code.value(), 101);
    EXPECT_EQ(truncated.message.rfind("At line 1: ", 0), 0u);

    // The broken line holds a secret: the message names the key and never quotes the line.
    const auto secret = parse("{\n  \"secret_key\": \"hunter2\" x\n}", c);
    EXPECT_EQ(secret.code.value(), 101);
    EXPECT_EQ(secret.message.rfind("At line 2: ", 0), 0u) << secret.message;
    EXPECT_EQ(secret.message.find("hunter2"), std::string::npos) << secret.message;
    EXPECT_NE(secret.message.find("(line not shown: it names the credential 'secret_key')"),
              std::string::npos)
        << secret.message;
}

// Inside the section that holds credentials no line of a syntax error is quoted: the value may
// stand on the line after its key, and the key may be spelled with escapes.
TEST(ConfigJson, SyntaxErrorInsideTheCredentialSectionQuotesNoLine) {
    // `line` is the line, counted from 1, that the message must name although it may not quote it.
    struct secret_case {
        const char* name;
        const char* text;
        int line;
    };
    const secret_case cases[] = {
        {"value on the line after its key",
         "{\"cloud\": {\"aws\": {\n  \"secret_key\":\n    \"hunter2\" x\n}}}", 3},
        {"escaped key", "{\"aws\": {\n  \"secret\\u005fkey\": \"hunter2\" x\n}}", 2},
        {"escaped section name", "{\"a\\u0077s\": {\"access_key_id\":\n\"hunter2\" x}}", 2},
        {"unknown key in the section", "{\"aws\": {\"k\": \"hunter2\", \"hunter2\" x}}", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        node_configuration configuration;
        const auto result = parse(c.text, configuration);
        EXPECT_EQ(result.code.value(), 101) << result.message;
        EXPECT_EQ(result.message.rfind("At line " + std::to_string(c.line) + ": ", 0), 0u) << result.message;
        EXPECT_EQ(result.message.find("hunter2"), std::string::npos) << result.message;
        // This wording differs from the one for a line that names a credential, which shows that
        // the section, not the key, was the reason.
        EXPECT_NE(result.message.find("(line not shown: it lies in a section that holds credentials)"),
                  std::string::npos)
            << result.message;
    }
    // Once the section is closed, lines are quoted again.
    node_configuration configuration;
    const auto after = parse("{\"aws\": {\"k\": 1},\n \"rocksdb\": x}", configuration);
    EXPECT_NE(after.message.find(" \"rocksdb\": x"), std::string::npos) << after.message;
}

// Sets every leaf of a section to a value other than its default.
struct perturb {
    // Needed beside the template below: bool counts as an unsigned type, and v + 7 would turn true
    // into true again. With equally good matches, the overload that is not a template wins.
    void operator()(std::string_view, bool& v) const { v = !v; }
    // Wraps around at the type's maximum, which still gives a new value: the default
    // 18446744073709551615 becomes 6.
    template <class T>
    requires std::is_unsigned_v<T>
    void operator()(std::string_view, T& v) const { v = static_cast<T>(v + 7); }
    // Goes beyond 32 bits, so a narrowing on the way would show: -1 becomes 1 - 1234567890123 =
    // -1234567890122.
    void operator()(std::string_view, std::int64_t& v) const { v = -v - 1234567890123; }
    // 0.25 becomes 1.75, which a double holds exactly.
    void operator()(std::string_view, double& v) const { v += 1.5; }
    void operator()(std::string_view, duration& v) const { v += duration(11); }
    void operator()(std::string_view, log_level& v) const { v = log_level::panic; }
    // The key makes the strings differ from each other, so a value that lands in another member is
    // noticed; the two added bytes are a UTF-8 é and test non-ASCII text.
    void operator()(std::string_view key, std::string& v) const { v += std::string(key) + "\xc3\xa9"; }
    void operator()(std::string_view key, secret_text& v) const {
        v = secret_text(std::string(key) + "-value");
    }
    void operator()(std::string_view key, std::filesystem::path& v) const {
        v = std::filesystem::path("/p") / key;
    }
    // An IPv6 address makes the endpoint use the bracketed form, and the port moves as well, for
    // example from 2836 to 2837.
    void operator()(std::string_view, endpoint& v) const {
        v = endpoint(boost::asio::ip::make_address("2001:db8::17"),
                     static_cast<unsigned short>(v.port() + 1));
    }
    // The four words differ, so a swapped word order would not survive the comparison.
    void operator()(std::string_view, id& v) const { v = {1, 0x20, 0x300, 0xabcdef0123456789}; }
    void operator()(std::string_view, std::vector<tier>& v) const { v = {{"t1", 1}, {"t2", 2}}; }
    // Mixes IPv4 with the IPv6 address `::`, whose text is nothing but colons.
    void operator()(std::string_view, std::vector<endpoint>& v) const {
        v = {endpoint(boost::asio::ip::make_address("10.1.2.3"), 7),
             endpoint(boost::asio::ip::make_address("::"), 8)};
    }
    // Chosen for types that visit_members can walk, which is how sections are told from leaves. A
    // leaf of a new type without an overload here fails to compile instead of being skipped.
    template <class S>
    requires requires(S& s) {
        visit_members(s, [](std::string_view, auto&) {});
    }
    void operator()(std::string_view, S& s) const { visit_members(s, *this); }
};

// Counts leaves that differ between two configurations.
template <class S>
void count_changed(const S& a, const S& b, int& changed, int& total) {
    // A type that visit_members cannot walk is a leaf and is compared with ==.
    if constexpr (requires { visit_members(a, [](std::string_view, const auto&) {}); }) {
        int index = 0;
        // Members of the two sides cannot be visited side by side, so for each member of `a` all
        // of `b` is walked and the one at the same position picked. The cost is quadratic in the
        // members of a section, which is fine for a test.
        visit_members(a, [&](std::string_view, const auto& member_a) {
            int j = 0;
            visit_members(b, [&](std::string_view, const auto& member_b) {
                // The inner lambda is compiled for each pair of member types, also for pairs that
                // do not match; without this check the recursive call would not compile for those.
                if constexpr (std::is_same_v<decltype(member_a), decltype(member_b)>)
                    if (j == index) count_changed(member_a, member_b, changed, total);
                // Counted for members of other types too, otherwise the positions would drift
                // apart.
                ++j;
            });
            ++index;
        });
    } else {
        ++total;
        changed += !(a == b);
    }
}

TEST(ConfigJson, RoundTripKeepsEveryKey) {
    node_configuration original;
    visit_members(original, perturb{});
    int changed = 0, total = 0;
    count_changed(original, node_configuration{}, changed, total);
    // Without this the round trip could pass by luck: a key that the reader or writer drops would
    // go unnoticed if its member still had the default value.
    EXPECT_EQ(changed, total);  // every leaf moved off its default
    // Changes with each setting added or removed; default_document has to follow.
    EXPECT_EQ(total, 120);      // the leaves of the settings tables

    node_configuration read;
    // The temporary string lives until the end of this statement, so the pointer is valid for the
    // whole call, and the result owns its message.
    const auto result = parse(to_json_text(original).c_str(), read);
    ASSERT_FALSE(result.code.failed()) << result.message;
    EXPECT_EQ(read, original);
    EXPECT_EQ(to_json_text(read), to_json_text(original));
}

TEST(ConfigJson, InvalidUtf8FailsTheWriter) {
    node_configuration c;
    c.global.cluster.persisted_firehose = "caf\xc3\xa9";
    EXPECT_NE(to_json_text(c).find("\"persisted_firehose\":\"caf\xc3\xa9\","), std::string::npos)
        << "non-ASCII bytes are written unescaped";
    // The bytes 0xff and 0xfe do not occur in UTF-8 at all. The exception passes through
    // to_json_text, so callers that write strings from outside must expect it.
    c.global.cluster.persisted_firehose = "\xff\xfe";
    EXPECT_THROW(to_json_text(c), json::type_error);
}

TEST(ConfigText, EndpointsAndIds) {
    struct row {
        const char* text;
        bool ok;
        const char* written;
    };
    const row endpoints[] = {
        {"127.0.0.1:2836", true, "127.0.0.1:2836"},
        {"[::1]:80", true, "[::1]:80"},
        {"[2001:db8::1]:65535", true, "[2001:db8::1]:65535"},
        {"", false, ""},
        {"1.2.3.4", false, ""},
        {"1.2.3.4:65536", false, ""},
        {"1.2.3.4:x", false, ""},
        {"::1:80", false, ""},
        {"[1.2.3.4]:80", false, ""},
        {"1.2.3.4:", false, ""},
        {":80", false, ""},
        {"[localhost]:80", false, ""},
        {"a]b:80", false, ""},
    };
    for (const auto& r : endpoints) {
        // Starts from a known endpoint, so the comparison below shows that a failed read left it
        // alone.
        endpoint e = default_endpoint;
        const auto error = endpoint_from_text(r.text, e);
        EXPECT_EQ(!error, r.ok) << r.text;
        EXPECT_EQ(mvl::sys::endpoint_text(e), r.ok ? r.written : "127.0.0.1:2836") << r.text;
        if (!r.ok) {
            EXPECT_EQ(error, boost::system::errc::invalid_argument) << r.text;
        }
    }
    // A host name is resolved; localhost is in every hosts file.
    endpoint named;
    ASSERT_FALSE(endpoint_from_text("localhost:2837", named));
    EXPECT_TRUE(named.address().is_loopback());
    EXPECT_EQ(named.port(), 2837);

    // `1--3-4` has an empty word, `A` is upper case, and the 1 followed by 16 zeros has 17 digits,
    // one more than 64 bits can hold. In `1-2-3-4-5` the last word would be `4-5`, whose dash is
    // not a digit.
    const row ids[] = {
        {"0-0-0-0", true, "0-0-0-0"},
        {"a-b-c-d", true, "a-b-c-d"},
        {"ffffffffffffffff-1-0-abc", true, "ffffffffffffffff-1-0-abc"},
        {"1-2-3", false, ""},
        {"1-2-3-4-5", false, ""},
        {"1--3-4", false, ""},
        {"A-0-0-0", false, ""},
        {"10000000000000000-0-0-0", false, ""},
        {"1-2-3-4 ", false, ""},
    };
    for (const auto& r : ids) {
        id value{9, 9, 9, 9};
        const auto error = id_from_text(r.text, value);
        EXPECT_EQ(!error, r.ok) << r.text;
        EXPECT_EQ(id_to_text(value), r.ok ? r.written : "9-9-9-9") << r.text;
    }
    EXPECT_EQ(id_to_text(id{0x4, 0x3, 0x2, 0x1}), "1-2-3-4");  // most significant word first
}

}  // namespace
}  // namespace mvl::config
