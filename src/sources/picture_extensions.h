// The file-name extensions taken to name a picture: the paths in clipboard
// text that are opened as picture files, and (with the newer formats) the
// files the viewer keeps when it lists a directory. TIFF decodes as well but
// is not among them.
#pragma once

#include <array>
#include <string_view>

namespace tovi {

inline constexpr std::array<std::string_view, 6> pictureExtensions = {".jpg", ".jpeg", ".png",
                                                                      ".gif", ".bmp",  ".webp"};

// The formats decoded beside those, which a listed folder shows as well;
// text in the clipboard keeps to the six above.
inline constexpr std::array<std::string_view, 6> newerPictureExtensions = {
    ".avif", ".heic", ".heif", ".jxl", ".svg", ".svgz"};

// True when ext, its leading "." included, is one of pictureExtensions in
// any case. Each caller decides where a name's extension begins.
bool isPictureExtension(std::string_view ext);

// The same for a file a listed folder shows: either list.
bool isListedPictureExtension(std::string_view ext);

}  // namespace tovi
