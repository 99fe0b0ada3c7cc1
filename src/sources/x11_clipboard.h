// Reading the X11 CLIPBOARD selection through XCB, loaded at run time.
//
// The selection's owner is asked for its TARGETS first; a picture is taken
// in the first image type the decoders read (image/png before the others),
// text as UTF8_STRING, text/plain;charset=utf-8, STRING or text/uri-list. Large transfers
// use the INCR protocol. An owner that does not answer within a bounded time
// (hung, or gone in the middle of a transfer) counts as an empty clipboard,
// and is not asked again.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sources/mapped_buffer.h"

namespace tovi {

class X11Clipboard {
 public:
  // How long one answer of the owner (the conversion, or one INCR chunk)
  // may take.
  static constexpr std::chrono::milliseconds answerTimeout{3000};

  // Connects to `display`, the value of DISPLAY (empty when that is unset);
  // null with the reason in error when the library cannot be loaded or the
  // display cannot be opened.
  static std::unique_ptr<X11Clipboard> connect(const std::string& display, std::string& error);
  ~X11Clipboard();
  X11Clipboard(const X11Clipboard&) = delete;
  X11Clipboard& operator=(const X11Clipboard&) = delete;

  // The clipboard's picture as encoded bytes; empty when it holds none.
  PictureBytes readImage();
  // The clipboard's text, unvalidated; empty when it holds none.
  PictureBytes readText();
  // An owner was asked and did not answer in time, and it still owns the
  // clipboard (one that went away counts as an empty clipboard).
  bool ownerDidNotAnswer();

 private:
  struct Connection;
  explicit X11Clipboard(std::unique_ptr<Connection> connection);
  std::unique_ptr<Connection> c_;
};

}  // namespace tovi
