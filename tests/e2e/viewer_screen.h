// What the viewer writes, for the tests that run it on a pseudo-terminal:
// its status and help lines, the pictures they show, and the way out.
#pragma once

#include <termios.h>

#include <string>
#include <utility>
#include <vector>

#include "e2e/pty_session.h"
#include "image/image.h"

namespace tovi::testing {

inline const std::string clearFromTop = "\x1b[1;0H\x1b[J";
inline const std::string blankScreen = "\x1b[2J\x1b[H";
inline const std::string helpText =
    "\x1b[33m\xE2\x86\x90/\xE2\x86\x92: prev/next | ESC/Ctrl+C: quit\x1b[0m\n";
inline const std::string zoomedHelpText =
    "\x1b[33m\xE2\x86\x90/\xE2\x86\x92: prev/next | +/-/0: zoom | \xE2\x86\x91/\xE2\x86\x93/h/j/k/l: "
    "pan | ESC/Ctrl+C: quit\x1b[0m\n";

// A picture of w x h with a different colour in every corner, so a turn or
// a mirror shows in the rendering.
Image cornerPicture(int w, int h);
void writePng(const std::string& path, const Image& img);
void writePicture(const std::string& path, int w, int h);

std::string statusLine(int row, const std::string& name, int w, int h, const std::string& label,
                       int index, int count);
std::string helpLine(int row, bool carriageReturn);
// The status line while zoomed in names the zoom after the place in the
// list, and the help line the keys that move the view.
std::string zoomedLines(int row, const std::string& name, int w, int h, const std::string& label,
                        int index, int count, int percent, bool carriageReturn);

std::vector<std::string> splitLines(const std::string& text);
std::size_t countOf(const std::string& text, const std::string& needle);

// Width and height from the IHDR of the PNG inside the Kitty chunks.
std::pair<int, int> kittyPictureSize(const std::string& frame);

bool sameAttributes(const termios& a, const termios& b);

// The viewer with these arguments, on an xterm-256color terminal.
PtySessionOptions viewer(std::vector<std::string> args);

// Quits with q and checks the way out: a blank screen and nothing else
// after the last frame, status 0.
void quitAndCheck(PtySession& session);

}  // namespace tovi::testing
