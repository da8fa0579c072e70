/*
 * Checks the fixed and formatted fault texts, then the layout of a whole error dump. The FaultText
 * cases hand seh_exception_text() hand-made fault records, so no real fault is raised. The
 * ErrorDump case calls prepare_dump_texts() first, lets write_error_dump() write to a temporary
 * file through a raw descriptor, reads the file back and splits it into lines. It then checks the
 * lines by position, so a line added to or dropped from the dump shifts every index after it.
 */
#include "runtime/errors/error_dump.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <oneapi/tbb/version.h>
#include <unistd.h>

#include <boost/version.hpp>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/util/version.h"
#include "tests/support/temp_directory.h"

namespace {

using namespace mvl::sys;

// Besides the known codes, the table holds three that must fall through to the default text.
// 0xC0000007 is the telling one: it lies between two known codes, so a lookup by range instead of
// by exact value would be caught.
TEST(FaultText, FixedTextsByCode) {
    struct row {
        std::uint32_t code;
        const char* text;
    } rows[] = {
        // Every code of the table by its literal value, so that a wrong constant is caught too.
        {0x80000001, "The thread accessed memory allocated with the PAGE_GUARD modifier."},
        {0x80000002,
         "The thread tried to read or write data that is misaligned on hardware that does not provide "
         "alignment. For example, "
         "16-bit values must be aligned on 2-byte boundaries; 32-bit values on 4-byte boundaries, and so "
         "on."},
        {0x80000003, "A breakpoint was encountered."},
        {0x80000004,
         "A trace trap or other single-instruction mechanism signaled that one instruction has been "
         "executed."},
        {0x80000029, "A frame consolidation has been executed."},
        {0xC0000006,
         "The thread tried to access a page that was not present, and the system was unable to load the "
         "page. For example, this "
         "exception might occur if a network connection is lost while running a program over the network."},
        {0xC0000008,
         "The thread used a handle to a kernel object that was invalid (probably because it had been "
         "closed.)"},
        {0xC000001D, "The thread tried to execute an invalid instruction."},
        {0xC0000025, "The thread tried to continue execution after a noncontinuable exception occurred."},
        {0xC0000026,
         "An exception handler returned an invalid disposition to the exception dispatcher. Programmers "
         "using a high-level "
         "language such as C should never encounter this exception."},
        {0xC000008C,
         "The thread tried to access an array element that is out of bounds and the underlying hardware "
         "supports bounds checking."},
        {0xC000008D,
         "One of the operands in a floating-point operation is denormal. A denormal value is one that is too "
         "small to represent "
         "as a standard floating-point value."},
        {0xC000008E,
         "The thread tried to divide a floating-point value by a floating-point divisor of zero."},
        {0xC000008F,
         "The result of a floating-point operation cannot be represented exactly as a decimal fraction."},
        {0xC0000090, "This exception represents any floating-point exception not included in this list."},
        {0xC0000091,
         "The exponent of a floating-point operation is greater than the magnitude allowed by the "
         "corresponding type."},
        {0xC0000092, "The stack overflowed or underflowed as the result of a floating-point operation."},
        {0xC0000093,
         "The exponent of a floating-point operation is less than the magnitude allowed by the corresponding "
         "type."},
        {0xC0000094, "The thread tried to divide an integer value by an integer divisor of zero."},
        {0xC0000095,
         "The result of an integer operation caused a carry out of the most significant bit of the result."},
        {0xC0000096,
         "The thread tried to execute an instruction whose operation is not allowed in the current machine "
         "mode."},
        {0xC00000FD, "The thread used up its stack."},
        {0x12345678, "SEH UNKNOWN EXCEPTION."},
        {0, "SEH UNKNOWN EXCEPTION."},
        {0xC0000007, "SEH UNKNOWN EXCEPTION."},
        // Without a buffer an access violation has its fixed text.
        {0xC0000005,
         "The thread tried to read from or write to a virtual address for which it does not have the "
         "appropriate access."},
    };
    // The record is zeroed and no buffer is given, so the code alone decides the text. std::hex
    // makes a failure print the code in the form the table uses.
    for (const auto& r : rows) {
        fault_record f{};
        f.code = r.code;
        EXPECT_STREQ(seh_exception_text(f, nullptr, 0), r.text) << std::hex << r.code;
    }
    // Only access violations are formatted. For other codes the buffer must stay untouched even
    // when one is supplied, so callers have to use the returned pointer and not assume the text is
    // in their buffer.
    fault_record f{};
    f.code = fault_code::integer_divide_by_zero;
    char buffer[1024] = "untouched";
    EXPECT_STREQ(seh_exception_text(f, buffer, sizeof buffer),
                 "The thread tried to divide an integer value by an integer divisor of zero.");
    EXPECT_STREQ(buffer, "untouched");
}

TEST(FaultText, AccessViolationIsFormattedIntoTheBuffer) {
    // The values follow the member order ax, bx, cx, dx, si, di, sp, bp, ip. Their widths grow
    // from one hex digit to sixteen, which exercises both the padding and values wider than it.
    register_set regs{0x1,     0x22, 0x333, 0x4444, 0x55555, 0x666666, 0x7ffd12345678, 0xabcdef0123456789,
                      0x401a2b};
    // Registers are padded to six hex digits, so 0x1 becomes 0x000001, while wider values are
    // printed whole. The addresses in the first line are padded to eight instead: 0x10 becomes
    // 0x00000010. The instruction pointer appears only there, as eip, and not in the register
    // line.
    const std::string registers =
        "\neax = 0x000001 | ebx = 0x000022 | ecx = 0x000333 | edx = 0x004444 | esi = 0x055555 | edi = "
        "0x666666"
        " | esp = 0x7ffd12345678 | ebp = 0xabcdef0123456789";
    // Kinds 0, 1 and 8 have their own wording. 5 lies between known kinds and 9 just past the last
    // one; both must give the unknown text.
    struct row {
        std::uint64_t kind, address;
        std::string expected;
    } rows[] = {
        {1, 0x10, "Write access violation at address 0x00000010 (eip = 0x00401a2b)" + registers},
        {0, 0x7f0000001000, "Read access violation at address 0x7f0000001000 (eip = 0x00401a2b)" + registers},
        {8, 0x401a2b, "Dep access violation at address 0x00401a2b (eip = 0x00401a2b)" + registers},
        {5, 0, "Unknown type of access violation at address 0x00000000 (eip = 0x00401a2b)" + registers},
        {9, 0, "Unknown type of access violation at address 0x00000000 (eip = 0x00401a2b)" + registers},
    };
    // The buffer is uninitialised, so the text has to be written from its start and terminated.
    // The first check compares pointers: the result must be the buffer itself, not a static text.
    for (const auto& r : rows) {
        fault_record f{fault_code::access_violation, r.kind, r.address, regs};
        char buffer[1024];
        const char* text = seh_exception_text(f, buffer, sizeof buffer);
        EXPECT_EQ(text, buffer);
        EXPECT_EQ(std::string(text), r.expected);
    }
    // A small buffer cuts the text and stays NUL-terminated.
    fault_record f{fault_code::access_violation, 1, 0x10, regs};
    // Twenty bytes hold 19 characters and the NUL, so the text ends inside "violation". The
    // register line is appended after that, and must leave a full buffer as it is.
    char small[20];
    EXPECT_STREQ(seh_exception_text(f, small, sizeof small), "Write access violat");
}

// Returns what write_error_dump() wrote, read back after the descriptor is closed. The temporary
// directory is the first local, and the result is built before locals are destroyed, so the
// directory object outlives the read.
std::string dump_to_string(const char* fault_text) {
    mvl::testing::temp_directory temp;
    const auto path = temp.path() / "dump";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND, 0600);
    write_error_dump(fd, fault_text);
    ::close(fd);
    return mvl::testing::read_file(path);
}

// Splits at newlines and drops them. A leading newline gives an empty first line, but a final one
// adds no empty last line: "\na\n" becomes "" and "a".
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(ErrorDump, LayoutFromMarkerToMarker) {
    prepare_dump_texts();
    const std::string dump = dump_to_string("Read access violation at address 0x00000000 (eip = 0x00000001)");
    // rfind() with position 0 can match only at the start, which makes this a prefix test.
    ASSERT_EQ(dump.rfind("\n-- BEGIN MORVALEN ERROR DUMP --\n", 0), 0u);
    // The end marker is 31 characters, both newlines included. Without this check a shorter dump
    // would make the unsigned subtraction below wrap, and substr() would throw.
    ASSERT_GE(dump.size(), 31u);
    EXPECT_EQ(dump.substr(dump.size() - 31), "\n-- END MORVALEN ERROR DUMP --\n");

    const auto lines = lines_of(dump);
    ASSERT_GE(lines.size(), 14u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "-- BEGIN MORVALEN ERROR DUMP --");
    // The fraction has nine digits of which the last two are zero, so time is given in steps of
    // 100 nanoseconds: .123456700 matches, .123456789 does not.
    EXPECT_TRUE(std::regex_match(
        lines[2],
        std::regex(
            R"(The error occurred on \d{4}\.\d\d\.\d\d-\d\d\.\d\d\.\d\d\.\d{7}00 in the process id \d+)")))
        << lines[2];
    EXPECT_EQ(lines[2].substr(lines[2].rfind(' ') + 1), std::to_string(::getpid()));
    EXPECT_EQ(lines[3], std::string("morvalen version ") + mvl::util::version_text() + " build " +
                            mvl::util::build_text());
    // BOOST_VERSION packs the release as major * 100000 + minor * 100 + patch. 108100 gives 1,
    // then 1081 % 1000 = 81, then 0.
    EXPECT_EQ(lines[4], fmt::format("Boost libraries version {}.{}.{}", BOOST_VERSION / 100000,
                                    BOOST_VERSION / 100 % 1000, BOOST_VERSION % 100));
    // Pins the release itself, so building against another Boost fails here although the computed
    // line above still matches.
    EXPECT_EQ(lines[4], "Boost libraries version 1.81.0");
    // oneTBB's own version numbers, compile-time and run-time.
    const int runtime_interface = TBB_runtime_interface_version();
    // Interface numbers are major * 1000 + minor. The compile-time ones come from the header's
    // macros, the last one from the library actually loaded, so the two may differ.
    EXPECT_EQ(lines[5],
              fmt::format("Intel tbb {}.{} - interface {}.{} - {}.0 compatible - runtime interface {}.{}",
                          TBB_VERSION_MAJOR, TBB_VERSION_MINOR, TBB_INTERFACE_VERSION / 1000,
                          TBB_INTERFACE_VERSION % 1000, __TBB_BINARY_VERSION, runtime_interface / 1000,
                          runtime_interface % 1000));
    // The numbers are oneTBB's (release 2021, interface and binary version 12), not those of the
    // older TBB the layout was first written for.
    EXPECT_TRUE(std::regex_match(
        lines[5],
        std::regex(
            R"(Intel tbb 2021\.\d+ - interface 12\.\d+ - 12\.0 compatible - runtime interface 12\.\d+)")))
        << lines[5];
    EXPECT_TRUE(std::regex_match(lines[6], std::regex(R"(Virtual memory: \d+/\d+)"))) << lines[6];
    // The dump leaves this line out when the figures are unknown. This test needs it present;
    // otherwise each later index would be one too high.
    EXPECT_TRUE(std::regex_match(lines[7], std::regex(R"(Physical memory: \d+/\d+)"))) << lines[7];
    EXPECT_EQ(lines[8].rfind("Operating system: ", 0), 0u);
    // The prefix is 18 characters long, so some system description must follow it.
    EXPECT_GT(lines[8].size(), 18u);
    EXPECT_EQ(lines[9], "");
    EXPECT_EQ(lines[10], "Error context:");
    EXPECT_EQ(lines[11], "Read access violation at address 0x00000000 (eip = 0x00000001)");
    EXPECT_EQ(lines[12], "");
    EXPECT_EQ(lines[13], "Backtrace:");
    // Frames are named by module and offset, which needs no call into the dynamic loader; the
    // program's own frames (this test among them) name the program.
    const std::regex frame(R"( \+ from address - 0x[0-9a-f]{16} - (.+\+0x[0-9a-f]+|\(symbol missing\)))");
    // On Linux this link gives the running program's full path, the form in which the dump names
    // its module. The "+0x" ties the match to a following offset.
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").string() + "+0x";
    std::size_t frames = 0, in_program = 0;
    // Frames start after the heading and end at the empty line that the end marker's leading
    // newline produces. The size test comes first so that a dump without that line cannot be read
    // past its end.
    for (std::size_t i = 14; i < lines.size() && !lines[i].empty(); ++i, ++frames) {
        EXPECT_TRUE(std::regex_match(lines[i], frame)) << lines[i];
        // The leading separator makes the path match from its first character, not as the tail of
        // a longer one.
        if (lines[i].find(" - " + program) != std::string::npos) ++in_program;
    }
    EXPECT_GT(frames, 0u);
    EXPECT_GT(in_program, 0u) << dump;
    EXPECT_LE(frames, 63u);
}

}  // namespace
