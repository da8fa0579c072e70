// The outputs a logger writes its batches to.
//
// - console: every record's console line to standard output (buffered; flushed per flush call).
//   The lines go through C stdio, with which the standard streams stay synchronised, so that
//   std::cout output and log lines keep their order; destroying one flushes standard output.
// - file: the path is opened for appending for each batch and closed after it, so the file may be
//   moved or deleted between batches; a missing parent directory is created first.
// - null: writes nothing. callback: function(record, context) per record; exceptions are dropped.
// Outputs are used only under the logger's outputs lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <variant>

#include "runtime/log/file_output.h"
#include "runtime/log/log.h"

namespace mvl::log {

struct console_output {
    console_output();
    ~console_output();
    console_output(const console_output&) = delete;
    console_output(console_output&& other) noexcept : owner_(other.owner_) { other.owner_ = false; }
    console_output& operator=(const console_output&) = delete;
    console_output& operator=(console_output&&) = delete;

private:
    bool owner_ = true;  // the moved-from object does not flush
};

struct file_log_output {
    explicit file_log_output(std::filesystem::path path);

    // Creates the parent directory with its missing ancestors when it does not exist; errors are
    // ignored, the open that follows reports nothing either.
    void ensure_directory() const noexcept;

    mvl::log::file_output handle;
    std::filesystem::path path;
};

struct null_output {};

struct callback_output {
    using function = void (*)(const record&, void* context);
    function call = nullptr;
    void* context = nullptr;
};

using output = std::variant<console_output, file_log_output, null_output, callback_output>;
static_assert(std::variant_size_v<output> == 4);
static_assert(std::is_same_v<std::variant_alternative_t<0, output>, console_output>);
static_assert(std::is_same_v<std::variant_alternative_t<1, output>, file_log_output>);
static_assert(std::is_same_v<std::variant_alternative_t<3, output>, callback_output>);

}  // namespace mvl::log
