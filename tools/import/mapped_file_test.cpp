// The mapped input: what it refuses, with which message (the system's reason where it gives one),
// and a sparse file above 4 GiB walked to its last frame.
#include "tools/import/mapped_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "tests/itch/itch_writer.h"
#include "tests/support/temp_directory.h"
#include "tools/import/itch_decoder.h"

namespace mvl::itch {
namespace {

// Returns the message of the refusal, or a marker no refusal can equal, since each file_error text
// starts with "File error: ". An exception of another type is not caught and fails the test.
std::string failure_of(const std::string& name) {
    try {
        mapped_file f(name);
    } catch (const file_error& e) {
        return e.what();
    }
    return "<mapped>";
}

TEST(MappedFile, RefusalsNameTheFile) {
    mvl::testing::temp_directory dir;
    const std::string empty = (dir.path() / "empty").string();
    mvl::testing::write_file(empty, "");
    const std::string absent = (dir.path() / "a&b\"c").string();
    // The name a&b"c must appear as a&&b&"c: the ampersand is doubled and the quote gets an
    // ampersand before it. The directory part is compared unescaped, so the temporary path must
    // hold neither character.
    const std::string shown_absent = "\"" + dir.path().string() + "/a&&b&\"c\"";
    EXPECT_EQ(failure_of(empty), "File error: The file '" + empty + "' is empty: there is nothing to import");
    EXPECT_EQ(failure_of(absent), "File error: The file " + shown_absent + " does not exist");
    // Every kind that is not a regular file is refused with its text.
    const std::string fifo = (dir.path() / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string socket_path = (dir.path() / "socket").string();
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less leaves room for the terminating zero, which the zeroed address already
    // supplies after the copied bytes.
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size());
    // The bind alone creates the filesystem entry; no listen or connection is needed for its kind
    // to be seen.
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::pair<std::string, const char*> kinds[] = {{dir.path().string(), "directory"},
                                                         {"/dev/null", "character file"},
                                                         {fifo, "pipe"},
                                                         {socket_path, "socket"}};
    for (const auto& [path, kind] : kinds)
        EXPECT_EQ(failure_of(path), "File error: Tried to open \"" + path + "\" which is a " + kind);
    ::close(listening);
    const std::string one = (dir.path() / "one").string();
    mvl::testing::write_file(one, "x");
    // One byte is the smallest size that maps, right next to the empty file refused above.
    const mapped_file f(one);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f.data()[0], 'x');
}

// A file that cannot be opened says why: here no descriptor is left for it.
[[noreturn]] void map_without_descriptors(const std::string& name) {
    // The limit is one above the highest descriptor number allowed, so with 0 to 2 taken by the
    // standard streams the next open fails with EMFILE. A hard limit of 3 cannot be raised again
    // by an ordinary process, so this belongs in a child process that ends here.
    const rlimit none{3, 3};
    // Status 2 keeps a failed setup apart from the expected status 0.
    if (::setrlimit(RLIMIT_NOFILE, &none) != 0) std::_Exit(2);
    std::fputs(failure_of(name).c_str(), stderr);
    std::_Exit(0);
}

TEST(MappedFile, AFileThatCannotBeOpenedIsNamedWithTheReason) {
    mvl::testing::temp_directory dir;
    const std::string one = (dir.path() / "one").string();
    mvl::testing::write_file(one, "x");
    // The child's stderr is matched as a regular expression, and the anchors demand that the
    // message be all it printed.
    EXPECT_EXIT(map_without_descriptors(one), ::testing::ExitedWithCode(0),
                "^File error: Could not open the file '" + one +
                    "': " + std::generic_category().message(EMFILE) + "$");
}

TEST(MappedFile, KindTexts) {
    using std::filesystem::file_type;
    const std::pair<file_type, const char*> kinds[] = {{file_type::not_found, "not found"},
                                                       {file_type::regular, "regular file"},
                                                       {file_type::directory, "directory"},
                                                       {file_type::symlink, "symlink"},
                                                       {file_type::block, "block file"},
                                                       {file_type::character, "character file"},
                                                       {file_type::fifo, "pipe"},
                                                       {file_type::socket, "socket"},
                                                       {file_type::unknown, "<unknown type>"},
                                                       {file_type::none, "<unknown type>"}};
    // The loop covers both unknown and none, which reach the default branch.
    for (const auto& [kind, text] : kinds) EXPECT_EQ(file_kind_name(kind), text);
}

TEST(MappedFile, ASparseFileAboveFourGibibytesIsReadToItsLastFrame) {
    mvl::testing::temp_directory dir;
    const std::string name = (dir.path() / "large.itch").string();
    // Frames of 65535 bytes of a kind the reader steps over, only their first bytes written; then
    // one decoded frame past the 4 GiB mark.
    constexpr std::uint64_t frame = 2 + 0xFFFF;
    // 2^32 / 65537 is 65535, and 65535 frames end one byte short of 4 GiB. The 64 extra frames
    // carry the filler to byte 4,299,161,663, so the last frame starts well past the point where a
    // 32-bit offset would wrap.
    constexpr std::uint64_t frames = (std::uint64_t{1} << 32) / frame + 64;
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // Two length bytes, both 0xFF and so the same in either byte order, then the type letter. The
    // length does not count itself, which is why a frame takes 2 + 0xFFFF bytes.
    const std::uint8_t head[3] = {0xFF, 0xFF, 'S'};
    // Writing 3 bytes at each frame's start leaves holes between them that read as zeros, so the
    // file is large in size but takes little disk space where the filesystem supports holes.
    for (std::uint64_t i = 0; i < frames; ++i)
        ASSERT_EQ(::pwrite(fd, head, 3, static_cast<off_t>(i * frame)), 3);
    order_delete d;
    d.order_reference_number = 9;
    const std::vector<std::uint8_t> last = testing::encode_frame(d);
    ASSERT_EQ(::pwrite(fd, last.data(), last.size(), static_cast<off_t>(frames * frame)),
              static_cast<ssize_t>(last.size()));
    ::close(fd);

    const mapped_file f(name);
    ASSERT_GT(f.size(), std::uint64_t{1} << 32);
    // The reader works on the mapped bytes, so the mapping is declared first and outlives it.
    frame_reader reader(f.data(), f.size());
    read_counters counters;
    message m;
    // Starts at a value other than the 9 written, so the check below fails if the last frame is
    // never decoded.
    std::uint64_t decoded_reference = 0;
    for (frame_result r; (r = reader.next(m, counters)) != frame_result::end;)
        if (r == frame_result::decoded) decoded_reference = std::get<order_delete>(m).order_reference_number;
    // Each filler frame must be counted once; a reader that lost its place would miss this number
    // or report damage.
    EXPECT_EQ(counters.skipped_messages, frames);
    EXPECT_EQ(counters.decoded_messages, 1u);
    EXPECT_EQ(decoded_reference, 9u);
    EXPECT_EQ(counters.damaged_frames, 0u);
    // The walk must stop exactly at the file's end, with no bytes left over.
    EXPECT_EQ(reader.offset(), f.size());
}

}  // namespace
}  // namespace mvl::itch
