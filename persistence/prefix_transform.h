// RocksDB extension objects that shape the node's key space.
//
// - mvl_prefix_transform: the prefix that prefix Bloom filters and hash indexes see. For a
//   time-series key the table part (whatever its length), for a tag key the 8 bytes after
//   "..tag.'", for other internal keys the 8 bytes after "..", for any other key its first
//   8 bytes. It is not a true prefix function (a table part is longer than 8 bytes), so
//   readers must iterate in total order.
// - sst_partitioner_factory / sst_column_partitionner: once the output file has reached the
//   threshold, a compaction starts a new SST file where consecutive keys change between
//   time-series and other internal keys, between tables, or between columns of one table.
// Both work on views into the key and allocate nothing; RocksDB calls them from its
// background threads, and they hold no mutable state.
#pragma once

#include <rocksdb/slice_transform.h>
#include <rocksdb/sst_partitioner.h>

#include <cstdint>
#include <memory>
#include <string>

#include "config/node_configuration.h"

namespace rocksdb {
struct ColumnFamilyOptions;
}

namespace mvl::persistence {

class mvl_prefix_transform final : public rocksdb::SliceTransform {
public:
    static constexpr std::size_t prefix_length = 8;
    static constexpr int format_version = 1;

    mvl_prefix_transform();
    ~mvl_prefix_transform() override = default;

    const char* Name() const override { return name_.c_str(); }
    rocksdb::Slice Transform(const rocksdb::Slice& key) const override;
    bool InDomain(const rocksdb::Slice&) const override { return true; }
    bool InRange(const rocksdb::Slice& prefix) const override { return prefix.size() <= prefix_length; }
    bool FullLengthEnabled(std::size_t* length) const override;
    bool SameResultWhenAppended(const rocksdb::Slice&) const override { return false; }

private:
    std::string name_;
};

class sst_column_partitionner final : public rocksdb::SstPartitioner {
public:
    sst_column_partitionner(const rocksdb::SstPartitioner::Context& context, std::uint64_t threshold)
        : context_(context), threshold_(threshold) {}
    ~sst_column_partitionner() override = default;

    const char* Name() const override { return "mvl.sst_column_partitioner.v1"; }
    rocksdb::PartitionerResult ShouldPartition(const rocksdb::PartitionerRequest& request) override;
    bool CanDoTrivialMove(const rocksdb::Slice& smallest_user_key,
                          const rocksdb::Slice& largest_user_key) override;

private:
    rocksdb::SstPartitioner::Context context_;  // kept as given, not read
    std::uint64_t threshold_;
};

class sst_partitioner_factory final : public rocksdb::SstPartitionerFactory {
public:
    explicit sst_partitioner_factory(std::uint64_t threshold) : threshold_(threshold) {}
    ~sst_partitioner_factory() override = default;

    std::unique_ptr<rocksdb::SstPartitioner> CreatePartitioner(
        const rocksdb::SstPartitioner::Context& context) const override;
    const char* Name() const override { return "mvl.sst_partitioner_factory.v1"; }

    std::uint64_t threshold() const noexcept { return threshold_; }

private:
    std::uint64_t threshold_;
};

// Whether a compaction must cut between two consecutive keys (ignoring the size threshold).
bool keys_need_partition(std::string_view previous, std::string_view current) noexcept;

// Installs a partitioner factory when `sst_partitionner_threshold` is not 0.
void install_sst_partitioner(const config::rocksdb& settings, rocksdb::ColumnFamilyOptions& options);

}  // namespace mvl::persistence
