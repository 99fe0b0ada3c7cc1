// The file-name extensions taken to name a picture: the paths in clipboard
// text that are opened as picture files, and the files the viewer keeps
// when it lists a directory (every format's own).
#pragma once

#include <array>
#include <string_view>

namespace tovi {

inline constexpr std::array<std::string_view, 6> pictureExtensions = {".jpg", ".jpeg", ".png",
                                                                      ".gif", ".bmp",  ".webp"};

// True when ext, its leading "." included, is one of pictureExtensions in
// any case. Each caller decides where a name's extension begins.
bool isPictureExtension(std::string_view ext);

// The same for a file a listed folder shows: the extensions of any format
// we read (see format.h), those above among them, save the ones it leaves
// out.
bool isListedPictureExtension(std::string_view ext);

}  // namespace tovi
