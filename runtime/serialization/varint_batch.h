// Decoding a run of varint64 values in one call, for counted runs of numbers (lengths, offsets,
// columns of integers) where a call per value would chain each decode on the previous length.
//
// - The values and errors are those of read_varint64 called `count` times: bits beyond 64 are
//   dropped, a varint without a last byte within ten bytes or the input is "unexpected end".
// - On success the stream has consumed exactly the `count` varints; on failure it is left as it
//   was and `out` holds the values before the failing one (those after it are unspecified).
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/serialization/primitives.h"

namespace mvl::serialization {

error_code read_varints(input_stream& in, std::uint64_t* out, std::size_t count) noexcept;

// The decoders read_varints chooses between, each with its contract: the baseline one, and one
// built on BMI2's bit gathering, null where the processor lacks it or runs it slowly.
using varint_run_reader = error_code (*)(input_stream&, std::uint64_t*, std::size_t) noexcept;
varint_run_reader baseline_varint_reader() noexcept;
varint_run_reader bmi2_varint_reader() noexcept;

}  // namespace mvl::serialization
