// Every block the C allocator hands out filled with one byte value for a
// scope, for a library that can return pictures with parts it never wrote
// (libde265 on a damaged slice, silently): those parts then hold that
// value on every run, not whatever the heap held before, which may be
// bytes of other files or of this process. glibc only (M_PERTURB); it
// costs a memset of each block allocated in the scope, and of each freed.
#pragma once

namespace tovi {

class FilledAllocations {
 public:
  FilledAllocations();
  ~FilledAllocations();
  FilledAllocations(const FilledAllocations&) = delete;
  FilledAllocations& operator=(const FilledAllocations&) = delete;

 private:
  bool set_ = false;
};

}  // namespace tovi
