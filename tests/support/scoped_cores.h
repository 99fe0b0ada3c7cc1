// Makes the work pool cut work as for a machine of `cores` cores while in
// scope, whatever the machine running the test has.
#pragma once

#include "image/work_pool.h"

namespace tovi::testing {

class ScopedCores {
 public:
  explicit ScopedCores(int cores) { overrideUsableCores(cores); }
  ~ScopedCores() { overrideUsableCores(0); }
  ScopedCores(const ScopedCores&) = delete;
  ScopedCores& operator=(const ScopedCores&) = delete;
};

}  // namespace tovi::testing
