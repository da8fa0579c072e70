// The dump-shard operation: writes everything the node stores for one table shard into a fresh
// directory of the working directory (dump_files.h), reading the database only:
//   dump_S/ALIAS/SEC.NSEC/directory.bin          the directory record of a version
//   dump_S/ALIAS/SEC.NSEC/embedded/KEY.bin       each embedded key's value
//   dump_S/ALIAS/SEC.NSEC/KEY.bin, KEY.txt       each detached key's record and, for column,
//                                                offsets and tracker records, its rendering
// The renderings also go to standard error. Failures below the entry are logged and the dump
// goes on; the exit status is that of the open, the output directory, the entry record or the
// first version whose directory or column records could not be read.
// Main thread only.
#pragma once

#include <boost/system/error_code.hpp>
#include <string_view>

#include "config/node_configuration.h"
#include "persistence/entry_records.h"
#include "persistence/rocksdb_store.h"
#include "tools/storage/dump_files.h"
#include "tools/storage/tool_options.h"

namespace mvl::dbtool {

class shard_dumper {
public:
    // `parent` is where the run's directory goes (the working directory for the tool).
    shard_dumper(const options& record, std::string parent = ".");

    boost::system::error_code run();
    // The run's directory, empty until it was created.
    const std::string& output_path() const noexcept { return output_.path(); }

private:
    boost::system::error_code dump(persistence::rocksdb_store& store);
    boost::system::error_code dump_entry(persistence::rocksdb_store& store, std::string_view alias);
    boost::system::error_code dump_version(persistence::rocksdb_store& store, const dump_directory& entry_dir,
                                           const kernel::entry& entry, const kernel::entry_version& version);
    boost::system::error_code dump_column(persistence::rocksdb_store& store,
                                          const dump_directory& version_dir, const kernel::detached_key& key);

    const options& record_;
    std::string parent_;
    config::node_configuration settings_;
    dump_directory output_;
};

int dump_shard(const options& record);

}  // namespace mvl::dbtool
