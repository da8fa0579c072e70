// DROP TABLE [IF EXISTS] tables: every table removed with its tag links and buckets, on up to the
// handle's query-thread count of workers at once.
//
// - Each table is removed in a transaction of its own: the removal of a table's buckets ends
//   the transaction it runs in, so tables sharing one would see the first table's end refuse
//   the requests of the others. Every table is tried, even after a failure.
// - A missing table (0xB1000008) is nothing under IF EXISTS; otherwise it records "Could not
//   find table '{}'.". Any other failure records "Could not drop table '{}'.". The status is the
//   last failure stored; the messages are appended under a mutex, since workers record them
//   concurrently.
// - Once a table is dropped the statement is not repeatable: a conflict on another table is the
//   call's status instead of a retry that would report the dropped table missing.
// Calling thread waits for its workers; the message list is the caller's until the call returns.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "client/api.h"
#include "query/runner/query_context.h"
#include "query/tree/parsed_drop_table.h"

namespace mvl::query {

struct drop_table_request_set {
    api::handle* handle = nullptr;
    std::vector<std::string> tables;
    bool if_exists = false;
};

// Messages recorded by several workers, in the order they were recorded.
class shared_messages {
public:
    explicit shared_messages(message_list& messages) : messages_(&messages) {}
    void push(std::string text);

private:
    std::mutex mutex_;
    message_list* messages_;
};

// The status of one table's removal, after recording its message; `removed` when it was dropped.
mvl_error_t drop_one_table(api::handle& h, const std::string& table, bool if_exists,
                           shared_messages& messages, bool& removed);

mvl_error_t execute_drop_table(const drop_table_request_set& set, message_list& messages);

mvl_error_t run_drop_table(query_context& context, const ast::parsed_drop_table& statement);

}  // namespace mvl::query
