/*
 * Wraps a dlopen handle and turns loader failures into text kept in error_, so callers test a
 * result instead of catching an exception.
 */
#include "dynamic_library/shared_library.h"

#include <dlfcn.h>

namespace tovi {

SharedLibrary::SharedLibrary(const char* soname, Unloading unloading) {
  const int keep = unloading == Unloading::never ? RTLD_NODELETE : 0;
  handle_ = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL | keep);
  if (!handle_) {
    const char* why = ::dlerror();
    error_ = why ? why : std::string("cannot load ") + soname;
  }
}

SharedLibrary::~SharedLibrary() {
  if (handle_) ::dlclose(handle_);
}

void* SharedLibrary::lookup(const char* name) {
  // Leaves error_ alone, so the reason the library failed to open survives later lookups.
  if (!handle_) return nullptr;
  ::dlerror();
  void* address = ::dlsym(handle_, name);
  if (!address) {
    const char* why = ::dlerror();
    error_ = why ? why : std::string("missing symbol ") + name;
  }
  return address;
}

}  // namespace tovi
