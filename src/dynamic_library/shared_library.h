// A shared library opened at run time by its stable soname. Heavy optional
// dependencies (HTTP, X11) are loaded this way only by the runs that need
// them, so a plain run starts as fast as one linked against the decoders
// alone. Closed on every way out.
#pragma once

#include <string>

namespace tovi {

class SharedLibrary {
 public:
  // With Unloading::never the library stays mapped after the handle closes:
  // for libraries held until the process ends, whose own global state
  // (GLib's type system, codec tables) must still be reachable then.
  enum class Unloading { onClose, never };

  explicit SharedLibrary(const char* soname, Unloading unloading = Unloading::onClose);
  ~SharedLibrary();
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  // Why opening or the last lookup failed, as the dynamic loader says it.
  const std::string& error() const { return error_; }

  // The address of a function, or null (with error() set) when missing.
  template <typename Function>
  bool bind(Function*& fn, const char* name) {
    fn = reinterpret_cast<Function*>(lookup(name));
    return fn != nullptr;
  }

 private:
  void* lookup(const char* name);

  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace tovi
