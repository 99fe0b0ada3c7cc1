/*
 * Reads the resident page count from the kernel and subtracts it from a budget.
 */
#include "io/resident_memory.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "io/file_io.h"

namespace tovi {

std::size_t residentBytes() {
  FileDescriptor statm(::open("/proc/self/statm", O_RDONLY | O_CLOEXEC));
  if (!statm.valid()) return 0;
  char text[128];
  // One byte is kept free for the terminator set below.
  const ssize_t got = ::read(statm.get(), text, sizeof text - 1);
  if (got <= 0) return 0;
  text[got] = '\0';
  // The total size in pages, then the resident pages.
  const char* p = text;
  while (*p != '\0' && *p != ' ') ++p;
  if (*p == '\0') return 0;
  std::size_t pages = 0;
  // Parses the second number: "900 250 ..." gives 250 pages, or 1024000 bytes with pages of 4096.
  for (++p; *p >= '0' && *p <= '9'; ++p) pages = pages * 10 + static_cast<std::size_t>(*p - '0');
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  return pageSize > 0 ? pages * static_cast<std::size_t>(pageSize) : 0;
}

double memoryRoom(std::size_t budget, std::size_t overhead, std::size_t fallback) {
  std::size_t held = residentBytes();
  if (held == 0) held = fallback;
  // Worked out in double, since an unsigned difference would wrap round once more is held than
  // budget and overhead allow.
  return std::max(0.0, static_cast<double>(budget) + static_cast<double>(overhead) -
                           static_cast<double>(held));
}

}  // namespace tovi
