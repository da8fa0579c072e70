// GRANT, REVOKE, NUKE BUCKET and RELOAD USER CONFIG through mvl_query against stand-in nodes: the
// requests each sends, in order, what they change on the nodes, and the refusals that send
// nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "client/requests/entry_removal.h"
#include "client/requests/single_entry_requests.h"
#include "query/runner/privilege_change.h"
#include "runtime/names/entry_names.h"
#include "tests/entries/entry_ring_testing.h"

namespace mvl::query::administration_cluster_test {
namespace {

using entries::testing::entry_ring;

constexpr std::uint16_t metadata_message = 2;
constexpr std::uint16_t privileges_message = 16;
constexpr std::uint16_t tagged_privileges_message = 100;
constexpr std::uint16_t removal_message = 12;
constexpr std::uint16_t reload_message = 29;

// Holds its own copy of the message, so it stays valid after run() has released the query result.
struct ran {
    mvl_error_t status = MVL_SUCCESS;
    std::string message;
};

// A statement may fail with or without a result; the status comes back either way, and the message
// stays empty when there is none.
ran run(entry_ring& r, const std::string& text) {
    mvl_query_result_t* result = nullptr;
    ran out;
    out.status = mvl_query(r.opened.h, text.c_str(), &result);
    if (result != nullptr) {
        // Copied by length, and before the release, because the result's memory must not be read
        // after mvl_release.
        if (result->message != nullptr) out.message.assign(result->message, result->message_length);
        mvl_release(r.opened.h, result);
    }
    return out;
}

// received() counts what the logs hold, so a test that expects exact counts clears them after its
// set-up and between statements.
void clear_logs(entry_ring& r) {
    for (std::size_t i = 0; i < r.cluster->size(); ++i) r.cluster->node(i).log().clear();
}

// The (entry, user) pairs of the privilege requests the nodes answered, in arrival order; the
// nodes' own handling stays in place.
class privilege_recorder {
public:
    // The handlers capture this and are not put back, so no privilege request may reach the ring
    // once the recorder is gone.
    privilege_recorder(entry_ring& r, std::vector<std::string> entries, std::vector<std::string> users)
        : entries_(std::move(entries)), users_(std::move(users)) {
        for (std::size_t i = 0; i < r.cluster->size(); ++i) {
            auto& handlers = r.cluster->node(i).handlers();
            // next is looked up while the lambda is being built, before set() installs it, so it
            // is the node's earlier handler; looked up later it would be this lambda, calling
            // itself without end.
            handlers.set(privileges_message, [this, next = handlers.find(privileges_message)](
                                                 testing::carrier_call& call) {
                // Copies the unread bytes without moving the stream, so the handler called next
                // still parses the request from its start.
                record(std::string(reinterpret_cast<const char*>(call.fields.next), call.fields.left));
                return next(call);
            });
        }
    }
    // Returns a copy taken under the lock, so the caller can compare it without holding the mutex.
    std::vector<std::pair<std::string, std::string>> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    // Searches the raw bytes instead of parsing the request. When several names match, the last
    // one in the list wins, and a name that is not found leaves its half of the pair empty. An
    // entry name that ends another one would match too: "ga" is found in "xga" with its NUL.
    void record(const std::string& fields) {
        std::pair<std::string, std::string> pair;
        // The entry name travels with its NUL, which keeps "ga" from matching inside "gab".
        for (const std::string& e : entries_)
            if (fields.find(entries::testing::with_nul(e)) != std::string::npos) pair.first = e;
        // Users are matched without a NUL, so a test must pick user names that occur in no other
        // user or entry name it sends; "ann" and "bob" meet this.
        for (const std::string& u : users_)
            if (fields.find(u) != std::string::npos) pair.second = u;
        std::lock_guard lock(mutex_);
        seen_.push_back(pair);
    }

    // Both name lists are set by the constructor and only read afterwards, so record() searches
    // them without the mutex.
    std::vector<std::string> entries_;
    std::vector<std::string> users_;
    // Mutable so that seen(), which is const, can lock it.
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> seen_;
};

// Looks the mask up in the owning node's table instead of asking through the client, so a check
// adds no privilege request to the counts. It gives 0 for a user who was granted nothing.
std::uint64_t held(entry_ring& r, const std::string& alias, const std::string& user) {
    return r.owner(api::entry_key(alias)).tables().privileges(alias, user);
}

TEST(GrantRevoke, EntryByEntryInWrittenOrderUsersInOrderWithin) {
    entry_ring r(3);
    // Not in alphabetical order, so sending the entries sorted would fail the comparison, as would
    // sending all of ann's changes before bob's.
    const std::vector<std::string> entries = {"gc", "ga", "gb"};
    for (const std::string& e : entries)
        ASSERT_EQ(client::integer_put(r.h(), api::entry_key(e), 1, {}), MVL_SUCCESS);
    privilege_recorder recorder(r, entries, {"ann", "bob"});
    clear_logs(r);

    ASSERT_EQ(run(r, "GRANT SELECT, INSERT ON gc, ga, gb TO ann, bob").status, MVL_SUCCESS);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"gc", "ann"}, {"gc", "bob"}, {"ga", "ann"}, {"ga", "bob"}, {"gb", "ann"}, {"gb", "bob"}};
    EXPECT_EQ(recorder.seen(), expected);
    // Three entries times two users, one request for each pair.
    EXPECT_EQ(r.received(privileges_message), 6u);
    EXPECT_EQ(r.received(tagged_privileges_message), 0u);  // none is a tag
    for (const std::string& e : entries) {
        // SELECT is bit 2 and INSERT bit 4, so both together give 6.
        EXPECT_EQ(held(r, e, "ann"), 6u) << e;
        EXPECT_EQ(held(r, e, "bob"), 6u) << e;
    }

    // Taking bit 4 from bob's 6 on ga leaves 2; the two checks after it show that neither the
    // other user nor another entry was touched.
    ASSERT_EQ(run(r, "REVOKE INSERT ON ga FROM bob").status, MVL_SUCCESS);
    EXPECT_EQ(held(r, "ga", "bob"), 2u);
    EXPECT_EQ(held(r, "ga", "ann"), 6u);
    EXPECT_EQ(held(r, "gb", "bob"), 6u);
}

TEST(GrantRevoke, ATagPassesTheChangeToTheEntriesItTags) {
    entry_ring r(3);
    for (const char* e : {"tx", "ty"}) {
        ASSERT_EQ(client::integer_put(r.h(), api::entry_key(e), 1, {}), MVL_SUCCESS);
        r.cluster->attach_tag(e, "grp");
    }
    // What the user already holds on the tag comes back in the reply and is what the tagged
    // entries are given, not the statement's mask alone.
    client::privilege_outcome outcome;
    // Clears no bits and adds 2, so ann holds SELECT on the tag before the statement runs.
    ASSERT_EQ(client::set_entry_privileges(r.h(), api::entry_key("grp"), outcome, "ann", 0, 0, 0x2),
              MVL_SUCCESS);
    clear_logs(r);

    ASSERT_EQ(run(r, "GRANT INSERT ON grp TO ann").status, MVL_SUCCESS);
    // One tagged request for tx and one for ty.
    EXPECT_EQ(r.received(tagged_privileges_message), 2u);
    // The tag goes from 2 to 2 | 4 = 6, and tx and ty must reach the same 6; passing on the
    // statement's mask alone would give them only 4.
    EXPECT_EQ(held(r, "grp", "ann"), 6u);
    EXPECT_EQ(held(r, "tx", "ann"), 6u);
    EXPECT_EQ(held(r, "ty", "ann"), 6u);

    // Removing bit 2 from 6 leaves 4, again on the tag and on both entries it tags.
    ASSERT_EQ(run(r, "REVOKE SELECT ON grp FROM ann").status, MVL_SUCCESS);
    EXPECT_EQ(held(r, "grp", "ann"), 4u);
    EXPECT_EQ(held(r, "tx", "ann"), 4u);
    EXPECT_EQ(held(r, "ty", "ann"), 4u);
}

TEST(GrantRevoke, TheFirstFailureStopsTheStatement) {
    entry_ring r(3);
    for (const char* e : {"fa", "fc"})
        ASSERT_EQ(client::integer_put(r.h(), api::entry_key(e), 1, {}), MVL_SUCCESS);
    // fb is never created, so it fails in the middle, with one existing entry on each side of it.
    for (const char* text : {"GRANT SELECT ON fa, fb, fc TO ann", "REVOKE SELECT ON fa, fb, fc FROM ann"}) {
        clear_logs(r);
        EXPECT_EQ(run(r, text).status, MVL_E_ALIAS_NOT_FOUND) << text;
        // Exactly two also means that undoing the change on fa takes no further privilege request.
        EXPECT_EQ(r.received(privileges_message), 2u) << text;  // fa, then fb fails; fc is never asked
    }
    EXPECT_EQ(held(r, "fc", "ann"), 0u);
}

// A statement that fails part way leaves every mask as it was before it, on the entries named
// and on those a named tag carries; one that succeeds keeps all its changes.
TEST(GrantRevoke, AFailurePartWayChangesNothing) {
    entry_ring r(3);
    for (const char* e : {"pa", "pc", "px", "py"})
        ASSERT_EQ(client::integer_put(r.h(), api::entry_key(e), 1, {}), MVL_SUCCESS);
    // px and py are not named in the statements below, only reached through pt, so they show
    // whether a change passed on by a tag is undone as well.
    for (const char* e : {"px", "py"}) r.cluster->attach_tag(e, "pt");
    const std::vector<std::string> entries = {"pa", "pc", "pt", "px", "py"};
    const std::vector<std::string> users = {"ann", "bob"};
    // Masks before every statement: ann 4 (INSERT), bob 2 (SELECT) on each entry.
    const auto reset = [&] {
        for (const std::string& e : entries)
            for (const std::string& u : users) {
                client::privilege_outcome outcome;
                // Clearing ~0 drops whatever the previous row left and then the one bit is set, so
                // the mask is exact and not merged with older bits. It also runs on pt, px and py
                // separately, so each starts from known values.
                ASSERT_EQ(client::set_entry_privileges(r.h(), api::entry_key(e), outcome, u, 0, ~0ull,
                                                       u == "ann" ? 4 : 2),
                          MVL_SUCCESS);
            }
    };
    // Rows that fail leave out the masks and so expect 4 and 2, the values reset() has just set.
    struct row {
        const char* text;
        mvl_error_t status;
        // ann's and bob's masks on every entry afterwards, when the statement succeeded.
        std::uint64_t ann = 4, bob = 2;
    };
    // The failing rows put the missing entry last or near the end, after changes to plain entries,
    // to a tag, for two users and with an entry named twice. In the rows that succeed, SELECT
    // added to ann's 4 gives 6, while SELECT revoked from ann's 4 and bob's 2 gives 4 and 0.
    const row rows[] = {
        {"GRANT SELECT ON pa, missing TO ann, bob", MVL_E_ALIAS_NOT_FOUND},
        {"GRANT SELECT ON pa, pc, pt, missing, pc TO ann", MVL_E_ALIAS_NOT_FOUND},
        {"GRANT SELECT ON pt, missing TO bob, ann", MVL_E_ALIAS_NOT_FOUND},
        {"REVOKE INSERT, SELECT ON pa, pt, pc, missing FROM ann, bob", MVL_E_ALIAS_NOT_FOUND},
        {"GRANT SELECT ON pa, pc, pt TO ann", MVL_SUCCESS, 6, 2},
        {"REVOKE SELECT ON pa, pc, pt FROM ann, bob", MVL_SUCCESS, 4, 0},
    };
    for (const row& w : rows) {
        reset();
        EXPECT_EQ(run(r, w.text).status, w.status) << w.text;
        for (const std::string& e : entries) {
            EXPECT_EQ(held(r, e, "ann"), w.ann) << w.text << " on " << e;
            EXPECT_EQ(held(r, e, "bob"), w.bob) << w.text << " on " << e;
        }
    }
}

// Both statements refuse to run without the token their prerequest obtained.
TEST(GrantRevoke, WithoutATokenNothingIsSent) {
    entry_ring r(1);
    ASSERT_EQ(client::integer_put(r.h(), api::entry_key("na"), 1, {}), MVL_SUCCESS);
    const std::vector<std::string> users = {"ann"};
    for (const bool grant : {true, false}) {
        // Built directly, without running the prerequest that a statement goes through, so it
        // holds no token. A new one for each pass keeps the first call from affecting the second.
        query_context context(&r.h());
        privilege_change_set set;
        set.grant = grant;
        set.entries = {api::entry_key("na")};
        // The set keeps a pointer to the users, so the vector has to outlive it.
        set.users = &users;
        set.mask = 2;
        clear_logs(r);
        EXPECT_EQ(execute_privilege_change(context, set), MVL_E_INTERNAL_LOCAL) << grant;
        // The entry does exist, so the refusal comes from the missing token and happens before any
        // request is sent.
        EXPECT_EQ(r.received(privileges_message), 0u) << grant;
    }
}

// Writes straight into the owner's store, which allows types and reserved names such as
// "..own.bucket" without going through a client call. The default type is one that NUKE BUCKET
// accepts.
void seed(entry_ring& r, const std::string& alias,
          std::uint8_t type = client::entry_type_codes::first_bucket) {
    testing::stored_entry entry;
    entry.type = type;
    r.owner(api::entry_key(alias)).store().put(alias, entry);
}
// Looks only on the node that owns the alias, the same one seed() writes to.
bool exists(entry_ring& r, const std::string& alias) {
    return r.owner(api::entry_key(alias)).store().find(alias).has_value();
}

TEST(NukeBucket, RemovesTheBucketOfTheOffsetOrTheNamedOne) {
    entry_ring r(3);
    // The sign is part of the name, so offsets -5 and 5 of one table are two different entries.
    // Both are seeded, and losing the sign would remove the wrong one.
    const std::string bucket = "..ts.t.bkt.-00000000000000005";
    EXPECT_EQ(kernel::bucket_entry_name("t", -5).alias, bucket);
    seed(r, bucket);
    seed(r, "..ts.t.bkt.000000000000000005");
    ASSERT_EQ(run(r, "NUKE BUCKET WITH OFFSET -5 FROM TABLE t").status, MVL_SUCCESS);
    EXPECT_FALSE(exists(r, bucket));
    EXPECT_TRUE(exists(r, "..ts.t.bkt.000000000000000005"));

    // WITH ID takes the name as it is: the table-name checks would refuse it.
    seed(r, "..own.bucket");
    ASSERT_EQ(run(r, "NUKE BUCKET WITH ID '..own.bucket'").status, MVL_SUCCESS);
    EXPECT_FALSE(exists(r, "..own.bucket"));

    // The bucket is already gone, so repeating the statement is an error and not a silent success.
    EXPECT_EQ(run(r, "NUKE BUCKET WITH OFFSET -5 FROM TABLE t").status, MVL_E_ALIAS_NOT_FOUND);
}

TEST(NukeBucket, TableNameChecksSendNothing) {
    entry_ring r(3);
    struct row {
        std::string table;
        mvl_error_t status;
        std::string message;
    };
    // 1025 is one above the longest name accepted, and the leading dots make the other name
    // reserved.
    const row rows[] = {
        {std::string(1025, 'x'), MVL_E_ALIAS_TOO_LONG, "Got too big table (max 1024 characters)"},
        {"..x", MVL_E_RESERVED_ALIAS, "Got table with reserved alias name"},
    };
    for (const row& w : rows) {
        clear_logs(r);
        // The table name stands in double quotes, so that "..x" reaches the name checks as a name.
        const ran q = run(r, "NUKE BUCKET WITH OFFSET 1 FROM TABLE \"" + w.table + "\"");
        EXPECT_EQ(q.status, w.status) << w.message;
        EXPECT_EQ(q.message, w.message);
        EXPECT_EQ(r.received(removal_message), 0u) << w.message;
    }
    // 1024 characters pass: the node is asked, and has no such bucket.
    clear_logs(r);
    EXPECT_EQ(run(r, "NUKE BUCKET WITH OFFSET 1 FROM TABLE \"" + std::string(1024, 'x') + "\"").status,
              MVL_E_ALIAS_NOT_FOUND);
    // The entry's metadata is asked for first, and the removal goes out only if that finds a
    // bucket; here one lookup is sent and no removal.
    EXPECT_EQ(r.received(metadata_message), 1u);
    EXPECT_EQ(r.received(removal_message), 0u);
}

// Every bucket type goes; any other entry stays with all it holds, a table's buckets included.
TEST(NukeBucket, RefusesEveryEntryButABucket) {
    entry_ring r(3);
    for (std::uint8_t type = client::entry_type_codes::first_bucket;
         type <= client::entry_type_codes::last_bucket; ++type) {
        // The subtraction gives a different number for each type, so every pass works on a bucket
        // of its own.
        const std::string bucket = "..ts.b.bkt.00000000000000000" + std::to_string(type - 20);
        seed(r, bucket, type);
        // Converted to int because a std::uint8_t would be printed as a character.
        EXPECT_EQ(run(r, "NUKE BUCKET WITH ID '" + bucket + "'").status, MVL_SUCCESS) << int(type);
        EXPECT_FALSE(exists(r, bucket)) << int(type);
    }

    ASSERT_EQ(run(r, "CREATE TABLE tt (v DOUBLE)").status, MVL_SUCCESS);
    // A bucket under the name the table would use for offset 0; it must survive the refused
    // attempt on the table itself.
    const std::string table_bucket = kernel::bucket_entry_name("tt", 0).alias;
    seed(r, table_bucket);
    seed(r, "nb", client::entry_type_codes::blob);
    ASSERT_EQ(client::integer_put(r.h(), api::entry_key("ni"), 7, {}), MVL_SUCCESS);
    r.cluster->attach_tag("ni", "ntag");
    // A blob, an integer, a table, a tag, and a reserved name related to the tag.
    for (const char* name : {"nb", "ni", "tt", "ntag", "..ntag..none"}) {
        const std::string alias = name;
        // Read before the statement, because it decides the expected status: an entry that exists
        // has the wrong type, one that does not is not found. Afterwards the same answer must
        // still hold.
        const bool present = exists(r, alias);
        const mvl_error_t expected = present ? MVL_E_INCOMPATIBLE_TYPE : MVL_E_ALIAS_NOT_FOUND;
        clear_logs(r);
        EXPECT_EQ(run(r, "NUKE BUCKET WITH ID '" + alias + "'").status, expected) << alias;
        EXPECT_EQ(r.received(removal_message), 0u) << alias;
        EXPECT_EQ(exists(r, alias), present) << alias;
    }
    EXPECT_TRUE(exists(r, table_bucket));
    // Starts at 0, so the 7 compared below can only come from the stored entry.
    std::int64_t value = 0;
    EXPECT_EQ(client::integer_get(r.h(), api::entry_key("ni"), value), MVL_SUCCESS);
    EXPECT_EQ(value, 7);
    // Shows that the table can still be read as a table, beyond its entry merely being there.
    EXPECT_EQ(run(r, "SHOW TABLE tt").status, MVL_SUCCESS);
}

// Gives each test a directory and ring of its own. GoogleTest builds a new fixture object per
// test, so logs and the handle's directory option start fresh and the tests need no clear_logs().
class ReloadUserConfig : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "mvl_reload_XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs the string's writable buffer,
        // and dir can be set only afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    void write(const std::string& name, const std::string& contents) const {
        // Binary mode keeps the bytes as given, and the temporary stream closes at the end of the
        // statement, so the file is complete before a query reads it.
        std::ofstream(dir / name, std::ios::binary) << contents;
    }

    std::filesystem::path dir;
    entry_ring r{3};
};

TEST_F(ReloadUserConfig, FromTheNodesOwnFileEveryNodeIsAsked) {
    ASSERT_EQ(run(r, "RELOAD USER CONFIG").status, MVL_SUCCESS);
    // Counted node by node, since a total of three could also come from one node asked three
    // times.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(r.received(reload_message, i), 1u) << i;
}

TEST_F(ReloadUserConfig, AFileIsReadOnlyInsideTheDirectoryTheHandleNames) {
    // Built with an explicit length of 3, because a plain literal would end at the NUL; the check
    // on the payload below relies on that byte arriving.
    write("users.json", std::string("a\0b", 3));
    write("empty.json", "");
    // No directory has been set on the handle yet, so even a file that exists is refused, and the
    // message names the option to set.
    const ran disabled = run(r, "RELOAD USER CONFIG FROM FILE 'users.json'");
    EXPECT_EQ(disabled.status, MVL_E_OPERATION_DISABLED);
    EXPECT_NE(disabled.message.find("mvl_option_set_user_config_directory"), std::string::npos)
        << disabled.message;
    EXPECT_EQ(r.received(reload_message), 0u);

    EXPECT_EQ(mvl_option_set_user_config_directory(r.opened.h, ""), MVL_E_INVALID_ARGUMENT);
    ASSERT_EQ(mvl_option_set_user_config_directory(r.opened.h, dir.c_str()), MVL_SUCCESS);
    // An existing file without contents, a file that is not there, a path that climbs out of the
    // directory, and an absolute path. The last one names a readable file inside the directory and
    // is refused all the same.
    const std::string refused[] = {"empty.json", "missing.json", "../users.json",
                                   (dir / "users.json").string()};
    for (const std::string& name : refused) {
        const ran q = run(r, "RELOAD USER CONFIG FROM FILE '" + name + "'");
        EXPECT_EQ(q.status, MVL_E_INVALID_ARGUMENT) << name;
        // rfind with position 0 tests for a prefix; the reason after the colon is left out of the
        // comparison.
        EXPECT_EQ(q.message.rfind("Cannot read user configuration file '" + name + "': ", 0), 0u)
            << q.message;
        EXPECT_EQ(r.received(reload_message), 0u) << name;
    }

    ASSERT_EQ(run(r, "RELOAD USER CONFIG FROM FILE 'users.json'").status, MVL_SUCCESS);
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(r.received(reload_message, i), 1u) << i;
        for (const auto& e : r.cluster->node(i).log().entries(mvl::testing::direction::in)) {
            // The log can hold other messages, so only those that carry the reload request alone
            // are looked at.
            if (e.message_ids != std::vector<std::uint16_t>{reload_message}) continue;
            const auto& request = std::get<chord::chord_carrier_request>(*e.message);
            const std::string payload(request.payload.begin(), request.payload.end());
            // Compares everything after the first three bytes: two bytes, then the three of the
            // file with the NUL kept. The literal is split because "\x03a" would be read as one
            // longer hex escape.
            EXPECT_EQ(payload.substr(3), std::string("\x02\x03"
                                                     "a\0b",
                                                     5))
                << i;
        }
    }

    // NULL takes the permission back.
    ASSERT_EQ(mvl_option_set_user_config_directory(r.opened.h, nullptr), MVL_SUCCESS);
    EXPECT_EQ(run(r, "RELOAD USER CONFIG FROM FILE 'users.json'").status, MVL_E_OPERATION_DISABLED);
}

}  // namespace
}  // namespace mvl::query::administration_cluster_test
