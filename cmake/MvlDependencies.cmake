# Every dependency is a Debian 12 package installed by scripts/install-deps.sh.
find_package(Threads REQUIRED)
find_package(Boost 1.81.0...<1.82 REQUIRED CONFIG COMPONENTS system filesystem program_options date_time container regex)
find_package(fmt 9 REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(TBB REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(tsl-robin-map REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(XXHASH REQUIRED IMPORTED_TARGET libxxhash)
pkg_check_modules(LZ4 REQUIRED IMPORTED_TARGET liblz4)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
find_package(ZLIB REQUIRED)
find_path(DATE_INCLUDE_DIR date/date.h REQUIRED)

find_library(ROCKSDB_LIBRARY rocksdb)
find_path(ROCKSDB_INCLUDE_DIR rocksdb/db.h)
if(ROCKSDB_LIBRARY AND ROCKSDB_INCLUDE_DIR AND NOT TARGET mvl::rocksdb)
  add_library(mvl::rocksdb INTERFACE IMPORTED)
  set_target_properties(mvl::rocksdb PROPERTIES
    INTERFACE_LINK_LIBRARIES ${ROCKSDB_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${ROCKSDB_INCLUDE_DIR})
endif()

find_library(STREAMVBYTE_LIBRARY streamvbyte)

if(MVL_TESTS)
  find_package(GTest REQUIRED)
endif()
if(MVL_BENCH)
  find_package(benchmark REQUIRED)
endif()
