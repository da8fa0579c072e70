/*
 * Builds the main pair of connections, the shared description cache and the pool, in an order
 * where each step copies from a main environment that is already set up.
 */
#include "tools/replicate/environment.h"

#include "runtime/log/log.h"

namespace mvl::replicate {

source_table_loader::source_table_loader(const api::cluster& like) {
    source_.connect_like(like);
}

table_description source_table_loader::load(const std::string& table) {
    // Held for the whole load, so the two requests of one table are not mixed with another
    // thread's.
    const std::lock_guard lock(mutex_);
    table_description d;
    d.shard_size_ms = source_.ts_shard_size(table);
    const api::api_buffer columns = source_.ts_columns(table);
    d.columns.reserve(columns.count());
    for (std::size_t i = 0; i < columns.count(); ++i) {
        // A null name or symtable is recorded as an empty string.
        const mvl_ts_column_info_ex& c = columns.as<mvl_ts_column_info_ex>()[i];
        d.columns.push_back({c.name == nullptr ? "" : c.name, static_cast<std::int32_t>(c.type),
                             c.symtable == nullptr ? "" : c.symtable});
    }
    return d;
}

replication_workers make_replication_workers(api::cluster source, api::cluster destination,
                                             std::uint32_t max_threads) {
    replication_workers out;
    auto main = std::make_unique<environment>();
    main->source = std::move(source);
    main->destination = std::move(destination);
    // Set before the loader and the workers connect, because they take their settings from this
    // connection.
    main->source.set_client_max_in_buf_size(main->destination.get_cluster_max_in_buf_size());
    out.loader = std::make_unique<source_table_loader>(main->source);
    main->cache = std::make_shared<timeseries_cache>(*out.loader);
    mvl::log::log(mvl::log::level::debug, "Opened a session for the two clusters.");
    // A worker gets new connections of its own but the same cache pointer.
    auto make_worker = [](environment& from) {
        auto env = std::make_unique<environment>();
        env->source.connect_like(from.source);
        env->destination.connect_like(from.destination);
        env->cache = from.cache;
        return env;
    };
    // Last use of main: the pool owns it from here.
    out.pool = std::make_unique<replication_pool>(std::move(main), make_worker, max_threads);
    return out;
}

}  // namespace mvl::replicate
