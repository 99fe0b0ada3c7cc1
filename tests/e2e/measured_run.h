// The real binary run for its peak memory: a small process forks it and
// reports the peak (see tests/support/peak_memory.c), since a child spawned
// straight from the large test process is charged that process's pages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tovi::testing {

struct MeasuredRun {
  int status = -1;
  std::string err;
  long peakKiB = 0;
};

// The binary with `args`, standard output discarded, standard input from
// the file `input` or, when `feed` is given, from a pipe fed those bytes
// and then zeros until the program closes it.
MeasuredRun runMeasured(const std::vector<std::string>& args, const std::string& input = "/dev/null",
                        const std::vector<std::uint8_t>* feed = nullptr);

}  // namespace tovi::testing
