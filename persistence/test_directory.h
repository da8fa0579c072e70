// Test support: a fresh directory under the system's temporary directory (mkdtemp), removed with
// everything in it when the object goes away; and settings of a small store rooted there.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "persistence/storage_settings.h"

namespace mvl::persistence {

class test_directory {
public:
    test_directory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "mvl-storage-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~test_directory() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    test_directory(const test_directory&) = delete;
    test_directory& operator=(const test_directory&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }

    // Settings of a store in this directory, small enough for tests.
    storage_settings settings() const {
        storage_settings s;
        s.rocksdb.root = path_ / "node";
        s.rocksdb.data_cache = 4194304;
        s.rocksdb.table_mem_budget = 4194304;
        s.log_directory = path_ / "log";
        return s;
    }

private:
    std::filesystem::path path_;
};

}  // namespace mvl::persistence
