// The program itself: exit statuses, the standard streams and the command-line misuse texts.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <set>
#include <sstream>
#include <system_error>

#include "persistence/column_families.h"
#include "persistence/rocksdb_store.h"
#include "runtime/errors/layer_categories.h"
#include "runtime/util/version.h"
#include "tests/support/temp_directory.h"
#include "tools/storage/backup.h"
#include "tools/storage/damage_testing.h"
#include "tools/storage/storage_tool_testing.h"
#include "tools/stress/program_run_testing.h"

namespace mvl::dbtool {
namespace {

using testing::fixture_database;

// What one run of the program left behind: its exit status, or -1 when the command did not exit
// normally, and the full text of both standard streams.
struct program_run {
    int status;
    std::string out, err;
};

// Built from the same version and build functions the library offers, so the expected text follows
// a version change without an edit here.
const std::string banner = fmt::format(
    "morvalen db tool version {} build {}\nCopyright (c) the morvalen developers. All rights reserved.\n",
    mvl::util::version_text(), mvl::util::build_text());

// The expected help on standard output. The banner already ends its last line, so the added "\n"
// leaves one blank line before the description. A default-constructed options record supplies both
// descriptions; `hidden` picks the full one.
std::string help_text(bool hidden) {
    options record;
    std::ostringstream text;
    text << (hidden ? record.full_description : record.visible_description);
    return banner + "\n" + text.str() + "\n";
}

// Runs the real program through the shell, with both streams sent to files in a temporary
// directory that lasts as long as the test. Each run overwrites the files of the one before, which
// is why their contents are read into the result at once.
class KelvashProgram : public ::testing::Test {
protected:
    program_run run(const std::vector<std::string>& args) {
        std::string command = KELVASH_PROGRAM;
        // Single quotes keep the shell from splitting or expanding an argument, so a path with
        // spaces arrives whole. An argument must not hold a single quote itself.
        for (const std::string& arg : args) command += " '" + arg + "'";
        // These two names are taken in the fixture's directory: a test that creates its own paths
        // there has to choose others.
        const auto out = dir_.path() / "out", err = dir_.path() / "err";
        command += " >'" + out.string() + "' 2>'" + err.string() + "'";
        // std::system returns a wait status, not the exit code, so it has to be unpacked: a
        // program that exits with 5 gives 5 only after WEXITSTATUS. The value -1 cannot be
        // mistaken for an exit code, which is never negative.
        const int raw = std::system(command.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, mvl::testing::read_file(out),
                mvl::testing::read_file(err)};
    }
    mvl::testing::temp_directory dir_;
};

// Misuse has one shape whatever the mistake: status 1, a line on standard error that starts with
// the same words, and the visible help on standard output.
TEST_F(KelvashProgram, CommandLineMisuse) {
    const std::string selection =
        "Invalid command line: Please select exactly one of: analyze, backup, compact, dump-shard, "
        "erase-shard, repair, "
        "report-size, restore, scan, upgrade, verify-backup.\n";
    struct row {
        std::vector<std::string> args;
        std::string err;  // empty: only its start is checked
    };
    // The first three rows select two operations or none and share one message. Offset 0 is
    // refused even beside --analyze, so the value is checked apart from the operation chosen. The
    // last offset, 9223372036854775808, is 2^63, one more than a signed 64-bit integer can hold.
    const row rows[] = {
        {{"--database", "d", "--analyze", "--compact"}, selection},
        {{"--database", "d", "--backup", "x", "--restore", "x"}, selection},
        {{"--database", "d"}, selection},
        {{"--database", "d", "--dump-shard", "--table", "t"},
         "Invalid command line: Please specify the shard offset using the --shard-offset option\n"},
        {{"--analyze"}, ""},
        {{"--database", "d", "--analyze", "--log-level", "verbose"}, ""},
        {{"--database", "d", "--analyze", "--shard-offset", "0"},
         "Invalid command line: the argument ('0') for option '--shard-offset' is invalid\n"},
        {{"--database", "d", "--analyze", "stray"},
         "Invalid command line: unexpected argument 'stray': the programs take no positional arguments\n"},
        {{"--database", "d", "--dump-shard", "--table", "t", "--shard-offset", "9223372036854775808"}, ""},
    };
    for (const row& r : rows) {
        const program_run result = run(r.args);
        EXPECT_EQ(result.status, 1) << r.args.back();
        // A row with an empty text leaves the wording open; the check of the common start below
        // still applies to it.
        if (!r.err.empty()) {
            EXPECT_EQ(result.err, r.err);
        }
        // With position 0, rfind can match only at the very start, which makes this a starts-with
        // test: 0 on a match, npos otherwise.
        EXPECT_EQ(result.err.rfind("Invalid command line: ", 0), 0u) << result.err;
        EXPECT_EQ(result.out, help_text(false)) << r.args.back();
    }
}

// None of these rows names an operation, yet each ends with status 0 and an empty standard error:
// version and help are answered before the command line is judged complete.
TEST_F(KelvashProgram, VersionAndHelpComeFirst) {
    struct row {
        std::vector<std::string> args;
        std::string out;
    };
    // Version wins over help in either order. Between the two help options the one given first
    // decides, so swapping them swaps the visible and the full text. In the last row --help stands
    // where the value of --table would be and is still taken as the help option.
    const row rows[] = {
        {{"--help", "--version"}, banner + "\n"},
        {{"-v", "--help"}, banner + "\n"},
        {{"--help", "--help-hidden"}, help_text(false)},
        {{"--help-hidden", "--help"}, help_text(true)},
        {{"-h"}, help_text(false)},
        {{"--database", "d", "--table", "--help"}, help_text(false)},
    };
    for (const row& r : rows) {
        const program_run result = run(r.args);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, r.out) << r.args[0] << " " << r.args[1];
        EXPECT_EQ(result.err, "");
    }
}

TEST_F(KelvashProgram, AnalyzeWritesTheBannerFirst) {
    // Three entries, which is the number the "entries count: 3" line has to show.
    const fixture_database db(3);
    program_run result = run({"--database", db.root().string(), "--analyze"});
    EXPECT_EQ(result.status, 0) << result.err;
    // The logger's own first lines may come before the banner; the operation's come after it.
    const auto entries = result.out.find("entries count: 3\n");
    // Has to hold before the comparison that follows: npos is the largest value of its type, so a
    // missing count line would make any banner position look smaller. A missing banner, in turn,
    // gives npos and fails that comparison.
    EXPECT_NE(entries, std::string::npos) << result.out;
    EXPECT_LT(result.out.find(banner), entries) << result.out;
    EXPECT_LT(entries, result.out.find("shutting down kelvash\n"));

    // The level panic keeps every line below it out.
    result = run({"--database", db.root().string(), "--analyze", "--log-level", "panic"});
    // Exact equality shows two things: the banner does not depend on the log level, and the count
    // lines, logged at level info, are gone.
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, banner);

    // These shards have no time vector tracker: the scan reports each and fails.
    result = run({"--database", db.root().string(), "--scan"});
    // The exit status is the number of the error code itself, so a calling script can tell this
    // failure from others.
    EXPECT_EQ(result.status, static_cast<int>(kernel::kernel_error::entry_not_found));
    EXPECT_NE(result.out.find("cannot load time vector tracker of entry '..ts.trades.bkt."),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("shutting down kelvash\n"), std::string::npos) << result.out;
}

// A mistyped path: every operation on a database, those that write included, fails with the
// input or output status 5, says there is no database there, and leaves the path as it was, with
// nothing created (no directory, no report file). A directory that cannot be read is named with
// its reason instead.
TEST_F(KelvashProgram, OperationsOnAPathWithoutADatabaseCreateNothing) {
    const std::filesystem::path typo = dir_.path() / "TYPO";
    const std::string backups = (dir_.path() / "backups").string();
    const std::filesystem::path report = dir_.path() / "report.csv";
    // Shared by the dump-shard and erase-shard rows. The shard need not exist, since the run has
    // to stop before any table is looked up.
    const std::vector<std::string> shard = {"--table", "trades", "--shard-offset", "3600000"};
    const std::vector<std::vector<std::string>> operations = {
        {"--analyze"},
        {"--scan"},
        {"--report-size", report.string()},
        {"--backup", backups},
        {"--dump-shard", shard[0], shard[1], shard[2], shard[3]},
        {"--compact"},
        {"--repair"},
        {"--upgrade"},
        {"--erase-shard", shard[0], shard[1], shard[2], shard[3]},
    };
    // Its database directory is a link to itself: whether a database is there cannot be told.
    const std::filesystem::path looped = dir_.path() / "looped";
    std::filesystem::create_directory(looped);
    // Creating a link does not resolve its target, so a link to itself can be made; following it
    // afterwards fails with ELOOP, the reason the message has to give.
    std::filesystem::create_symlink(looped / "db", looped / "db");
    for (const auto& operation : operations) {
        // Each operation runs against both paths, so a missing database and one that cannot be
        // looked up must give the same status but different messages.
        for (const bool unreadable : {false, true}) {
            const std::filesystem::path root = unreadable ? looped : typo;
            SCOPED_TRACE(operation[0] + " " + root.string());
            std::vector<std::string> args = {"--database", root.string()};
            args.insert(args.end(), operation.begin(), operation.end());
            const program_run result = run(args);
            EXPECT_EQ(result.status, 5);
            // The reason comes from the system's own text for ELOOP, so the expected message does
            // not depend on one platform's wording.
            const std::string said = unreadable
                                         ? "cannot read the database directory " + (root / "db").string() +
                                               ": " + std::generic_category().message(ELOOP) + "\n"
                                         : "there is no database in " + (root / "db").string() + "\n";
            EXPECT_NE(result.out.find(said), std::string::npos) << result.out;
            // Checked after each run and not once at the end, so that the trace names the
            // operation that created something.
            EXPECT_FALSE(std::filesystem::exists(typo));
            EXPECT_FALSE(std::filesystem::exists(report));
            EXPECT_FALSE(std::filesystem::exists(backups));
            // The single entry is the link made above; a second one would mean that the run wrote
            // beside it. The empty braces are the end iterator.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(looped), {}), 1);
        }
    }
}

// The fixture's database was never started by a node, so it has no schema version record: a
// read-only open neither writes one nor takes its absence for damage.
TEST_F(KelvashProgram, ReadOnlyOpenOfADatabaseWithoutSchemaVersionWritesNothing) {
    const fixture_database db(1);
    const program_run result = run({"--database", db.root().string(), "--analyze"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out.find("Could not read the schema version number"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("no schema version number recorded\n"), std::string::npos) << result.out;
    // The store is opened read-only here too, so that this check cannot itself write the record
    // whose absence it is about to prove.
    config::node_configuration settings = db.settings();
    settings.local.depot.rocksdb.read_only = true;
    persistence::rocksdb_store store("check", {}, settings.local.depot.rocksdb);
    // The start gives an error code, which converts to true on failure; false therefore means that
    // the store is open.
    ASSERT_FALSE(store.start());
    std::string value;
    // IsNotFound is stricter than a failed read: an unreadable family would also give a non-ok
    // status, but not this one.
    EXPECT_TRUE(
        store.db()
            ->Get({}, store.family(persistence::column_family::default_family), "mvl.schema.version", &value)
            .IsNotFound());
}

// The steps build on each other: a sound backup is made and verified, restoring it is refused
// while the database is held, then succeeds, and last the backup itself is damaged. The damage has
// to come last because the restore needs the backup whole.
TEST_F(KelvashProgram, DamageAndLocksGiveFailingStatuses) {
    const fixture_database db(3);
    const std::string backups = (dir_.path() / "backups").string();
    const program_run backed = run({"--database", db.root().string(), "--backup", backups});
    ASSERT_EQ(backed.status, 0) << backed.err;
    // The backups stay readable although the program runs under a locale that groups digits.
    const program_run verified = run({"--database", db.root().string(), "--verify-backup", backups});
    EXPECT_EQ(verified.status, 0);
    EXPECT_NE(verified.out.find("verifying 1 backup(s) in " + backups + "\n"), std::string::npos)
        << verified.out;
    EXPECT_NE(verified.out.find("   Check result: OK\n"), std::string::npos) << verified.out;

    // Another process holds the database open: the restore must not touch it.
    {
        const config::node_configuration settings = db.settings();
        // Lives until the end of this block and holds RocksDB's lock on the database for that
        // time. Without the block the restore after it would be refused as well.
        persistence::rocksdb_store running("node", {}, settings.local.depot.rocksdb);
        ASSERT_FALSE(running.start());
        const program_run refused = run({"--database", db.root().string(), "--restore", backups});
        EXPECT_EQ(refused.status, static_cast<int>(rocksdb::Status::Code::kIOError));
        EXPECT_NE(
            refused.out.find("cannot restore backup: the database in " + db.root().string() + " is in use: "),
            std::string::npos)
            << refused.out;
    }
    // The same command as the refused one, so the open store is what made the difference.
    const program_run restored = run({"--database", db.root().string(), "--restore", backups});
    EXPECT_EQ(restored.status, 0) << restored.out << restored.err;

    // One byte less is enough to make a table file differ from what the backup recorded. Only the
    // .sst files are cut; the backup's metadata stays readable, so the failure is reported as a
    // check result.
    for (const auto& file : std::filesystem::recursive_directory_iterator(backups))
        if (file.path().extension() == ".sst")
            std::filesystem::resize_file(file.path(), file.file_size() - 1);
    const program_run damaged = run({"--database", db.root().string(), "--verify-backup", backups});
    EXPECT_EQ(damaged.status, static_cast<int>(rocksdb::Status::Code::kCorruption));
    EXPECT_NE(damaged.out.find("   Check result: Corruption: "), std::string::npos) << damaged.out;
}

// Every operation over every kind of damage: a non-zero status, a message that names what is
// damaged, no crash, and a sound database left as it was by the operations that failed on a
// damaged backup.
TEST_F(KelvashProgram, EveryOperationReportsDamage) {
    // The kinds fail at different moments. A flipped table still lets the database open and fails
    // when its blocks are read; a truncated one already fails the open, or the check of the
    // backup; garbage metadata hits the backup's own description and leaves the tables alone.
    enum class damage { flipped_table, truncated_table, garbage_metadata };
    struct row {
        damage kind;
        std::vector<std::string> operation;  // "@backups" and "@report" stand for this case's paths
        int status;
        std::string message;
    };
    const int corrupted = static_cast<int>(rocksdb::Status::Code::kCorruption);
    const std::vector<std::string> shard = {"--table", "trades", "--shard-offset", "3600000"};
    // Takes the first list by value and so extends a copy: {"--scan"} with {"--table", "t"} would
    // give {"--scan", "--table", "t"}.
    const auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // For the two table damages the messages show where an operation stops: with flipped bytes
    // inside its own work, with a truncated table mostly at the open. Garbage metadata is paired
    // with the three operations that use a backup directory. Each row expects the corruption
    // status.
    const row rows[] = {
        {damage::flipped_table, {"--analyze"}, corrupted, "is damaged: Corruption: block checksum mismatch"},
        {damage::flipped_table,
         {"--compact"},
         corrupted,
         "compaction of column 'mvl.column.blob' failed: Corruption: "},
        {damage::flipped_table, {"--repair"}, corrupted, "repair set aside "},
        {damage::flipped_table,
         {"--backup", "@backups"},
         corrupted,
         "backup failed: Corruption: block checksum mismatch"},
        {damage::flipped_table, {"--restore", "@backups"}, corrupted, "cannot restore backup: Corruption: "},
        {damage::flipped_table, {"--verify-backup", "@backups"}, corrupted, "   Check result: Corruption: "},
        {damage::flipped_table, with({"--erase-shard"}, shard), corrupted,
         "Corruption: block checksum mismatch"},
        {damage::flipped_table, {"--scan"}, corrupted, "Corruption: block checksum mismatch"},
        {damage::flipped_table, {"--upgrade"}, corrupted, "Corruption: block checksum mismatch"},
        {damage::flipped_table, with({"--dump-shard"}, shard), corrupted, "could not dump shard: "},
        {damage::flipped_table,
         {"--report-size", "@report"},
         corrupted,
         "cannot read column 'mvl.column.blob': Corruption: block checksum mismatch"},
        {damage::truncated_table, {"--analyze"}, corrupted, "could not open the database in "},
        {damage::truncated_table, {"--compact"}, corrupted, "cannot open the database in "},
        {damage::truncated_table, {"--repair"}, corrupted, "repair set aside "},
        {damage::truncated_table, {"--backup", "@backups"}, corrupted, "cannot open the database in "},
        {damage::truncated_table,
         {"--restore", "@backups"},
         corrupted,
         "cannot restore backup: Corruption: "},
        {damage::truncated_table,
         {"--verify-backup", "@backups"},
         corrupted,
         "   Check result: Corruption: "},
        {damage::truncated_table, with({"--erase-shard"}, shard), corrupted, "cannot open the database in "},
        {damage::truncated_table, {"--scan"}, corrupted, "cannot open the database in "},
        {damage::truncated_table, {"--upgrade"}, corrupted, "cannot open the database in "},
        {damage::truncated_table, with({"--dump-shard"}, shard), corrupted, "cannot open the database in "},
        {damage::truncated_table, {"--report-size", "@report"}, corrupted, "cannot open the database in "},
        {damage::garbage_metadata, {"--backup", "@backups"}, corrupted, "backup 1 cannot be read ("},
        {damage::garbage_metadata,
         {"--restore", "@backups"},
         corrupted,
         "cannot restore backup: Corruption: the newest backup 1 ("},
        {damage::garbage_metadata, {"--verify-backup", "@backups"}, corrupted, "backup 1 cannot be read ("},
    };
    for (const row& r : rows) {
        // A fresh database for each row, because both the damage and operations such as repair
        // change the files.
        testing::shard_database db;
        testing::write_sound_shards(db);
        const std::string backups = (db.path() / "backups").string();
        // Taken before the damage, so the backup starts out sound. It is the first in its
        // directory and therefore has number 1, which the metadata path and messages below rely
        // on.
        ASSERT_EQ(run({"--database", db.root(), "--backup", backups}).status, 0);
        // The first table file of the blob family; at() throws when there is none, so a row cannot
        // go on without a file to damage.
        const std::filesystem::path blob =
            testing::table_files(db.root(), persistence::column_family::blob).at(0);
        // These two read the backup, so the backup's copy of the blob table is damaged and the
        // database stays sound. The other operations get the damage in the database, except for
        // garbage metadata, which is written into the backup whatever the target.
        const bool on_backup = r.operation[0] == "--restore" || r.operation[0] == "--verify-backup";
        const std::filesystem::path target = on_backup ? testing::backup_copy(backups, blob) : blob;
        // What the output has to name: the damaged table's file name, unless the metadata case
        // replaces it.
        std::string named = target.filename().string();
        switch (r.kind) {
            case damage::flipped_table:
                testing::flip_bytes(target);
                break;
            case damage::truncated_table:
                testing::cut_in_half(target);
                break;
            case damage::garbage_metadata:
                mvl::testing::write_file(std::filesystem::path(backups) / "meta" / "1", "garbage\n\x01\x02");
                named = "meta/1";
                break;
        }
        // Taken after the damage and before the run, and only where the database itself is still
        // sound; reading the keys of a damaged one could fail.
        const std::set<std::string> before = on_backup ? db.record_keys() : std::set<std::string>{};

        std::vector<std::string> args = {"--database", db.root()};
        // The placeholders are replaced here because the paths lie in this row's own database
        // directory, which does not exist when the table of rows is built.
        for (const std::string& arg : r.operation)
            args.push_back(arg == "@backups"  ? backups
                           : arg == "@report" ? (db.path() / "report.csv").string()
                                              : arg);
        const program_run result = run(args);
        const std::string context = r.operation[0] + " " + std::to_string(static_cast<int>(r.kind));
        EXPECT_EQ(result.status, r.status) << context << "\n" << result.out << result.err;
        // Both streams are searched together, so the test does not fix which of them carries the
        // message.
        const std::string all = result.out + result.err;
        EXPECT_NE(all.find(r.message), std::string::npos) << context << "\n" << all;
        EXPECT_NE(all.find(named), std::string::npos) << context << ": " << named << " is not named\n" << all;
        // A restore that fails on a damaged backup must not have removed or replaced records on
        // the way.
        if (on_backup) {
            EXPECT_EQ(db.record_keys(), before) << context;
        }
    }
}

TEST(KelvashOutput, AnUnwritableStandardErrorKeepsTheStatus) {
    // Two misuse runs, one without a database and one without an operation, keep status 1, and a
    // successful --version keeps 0.
    mvl::stress::testing::expect_unwritable_errors_keep_the_status(
        KELVASH_PROGRAM, {{{"--analyze"}, 1}, {{"--database", "d"}, 1}, {{"--version"}, 0}});
}

// --version and --help whose output cannot be written: the run fails and says why.
TEST(KelvashOutput, AnUnwritableStandardOutputFailsTheRun) {
    // The database is real and sound, so analyze would otherwise end with 0 and the failure can be
    // put down to the output.
    const fixture_database db(3);
    mvl::stress::testing::expect_unwritable_output_fails(KELVASH_PROGRAM,
                                                         {{"--database", db.root().string(), "--analyze"}});
}

}  // namespace
}  // namespace mvl::dbtool
