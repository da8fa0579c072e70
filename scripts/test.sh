#!/usr/bin/env bash
# Installs what is missing, then, stopping at the first failure: the cheap checks (the include
# layers and the check's own test, the build-time version texts, the format), the unit tests in
# the sanitizer build and again in the optimised build, the asynchronous road's and the logger's
# threaded tests under ThreadSanitizer, then each fuzz target for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=$(nproc)
# Grammar units take up to about 2 GB each: as many at once as the memory holds, at most one a core.
grammar_jobs=$(awk -v jobs="$jobs" '/MemAvailable/ { n = int($2 / 2621440); if (n > jobs) n = jobs; if (n < 1) n = 1; print n }' /proc/meminfo)
export MVL_GRAMMAR_JOBS=$grammar_jobs

bash scripts/check-layers.sh
bash scripts/check-layers-test.sh
bash scripts/version-text-test.sh
bash scripts/check-format.sh

for preset in test test-release; do
  cmake --preset "$preset" -DMVL_GRAMMAR_JOBS="$grammar_jobs" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset"
done

# The asynchronous road and the logger's lock-free records under ThreadSanitizer: only their
# test programs are built (a few minutes), and only their threaded tests run.
cmake --preset test-tsan >/dev/null
cmake --build --preset test-tsan -j "$jobs" --target mvl_road_cluster_tests mvl_runtime_tests mvl_client_tests mvl_handle_cluster_tests mvl_requests_cluster_tests
ctest --preset test-tsan -R '^(AsyncExchange|GroupedRequests|SharedHandle|Transaction|PoolGeneration|AsyncConnect|AsyncQuery|AsyncTransferEnds|FrameReadState|CarrierRequest|GatherList|ClientPool|NetworkClient|SecureSession|EventLoop|FrameTransfer|NodeGroups|OnlyCheckErrorPolicy|TransactionToken|AddIds|EntryId|IdOrder|RingRecord|RingView|SyncRequester|Handle(Connect|Lifecycle|Options|Replicas|Tokens)|AffixCounts|AggregationSupport|AliasListing|AttachTagEntry|BatchOperations|BitmapAggregation|Broadcast|ColumnAggregation|ColumnHandBack|ConditionEvaluation|EntryMetadata|GroupedSymbols|RangeErase|RangeReads|RemovalCascade|RingAffixCounts|RingDiskUsage|RingListingChecks|RingReads|SelectedPoints|SelectedRows|StatementBatches|StatementBroadcast|SymbolCache|SymbolCreation|SymbolNameMap|SymbolReads|TableAggregation|TagAttachment|TagLinks|Record(Links|Queue|Stack)|CounterStamp|Logger|LoggerService|LoggerFixture)\.'

bash scripts/allocation-bound-test.sh
bash scripts/fuzz.sh "${MVL_FUZZ_SECONDS:-15}"
