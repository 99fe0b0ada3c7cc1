// Every escape sequence the program writes, in one table.
#pragma once

#include <string_view>

namespace tovi::escapes {

// The escape character itself, which the multiplexer passthroughs double
// or split on.
inline constexpr char escape = '\x1b';

// --- Kitty graphics protocol (kitty, WezTerm, Ghostty) ----------------------
// a=T transmit and display, f=100 PNG, t=d payload inside the escape, then
// m=1 while more chunks follow and m=0 on the last. No image id or
// placement: each picture is shown once and forgotten.
inline constexpr std::string_view kittyFirstChunk = "\x1b_Ga=T,f=100,t=d,m=";
inline constexpr std::string_view kittyNextChunk = "\x1b_Gm=";
// a=d with no other key deletes every placement on the screen.
inline constexpr std::string_view kittyDeleteAll = "\x1b_Ga=d\x1b\\";
// A picture drawn by Unicode placeholders (inside tmux): a=t transmits
// only, under the id that follows (then ",m=" and the flag), q=2 keeps
// the terminal from answering into the pane. d=I with that id deletes the
// picture and frees its data.
inline constexpr std::string_view kittyFirstChunkWithId = "\x1b_Ga=t,f=100,t=d,q=2,i=";
inline constexpr std::string_view kittyMoreChunks = ",m=";
inline constexpr std::string_view kittyDeletePicture = "\x1b_Ga=d,d=I,q=2,i=";

// --- iTerm2 inline images (OSC 1337), ended by BEL --------------------------
inline constexpr std::string_view itermInlinePicture =
    "\x1b]1337;File=name=inline.png;width=auto;height=auto;inline=1:";
inline constexpr std::string_view itermQrPicture =
    "\x1b]1337;File=name=qr.png;width=auto;height=auto;inline=1:";
inline constexpr std::string_view itermEnd = "\a";

// --- DEC Sixel, a DCS string ended by ST ----------------------------------
// DCS P1=0 (aspect 2:1, overridden by the raster attributes), P2=0 (pixels
// not painted take the background), P3=8 (horizontal grid, ignored), q;
// then raster attributes "1;1 (square pixels) before the width and height.
inline constexpr std::string_view sixelStart = "\x1bP0;0;8q\"1;1;";

// --- Strings and hyperlinks -------------------------------------------------
// String Terminator: ends an APC (Kitty), a DCS (Sixel) or an OSC 8 link.
// Outside a string, terminals ignore it.
inline constexpr std::string_view stringTerminator = "\x1b\\";
inline constexpr std::string_view hyperlinkOpen = "\x1b]8;;";

// --- Multiplexer passthrough (tmux, GNU screen) -----------------------------
// Device Control String: GNU screen hands its content to the terminal.
inline constexpr std::string_view deviceControlString = "\x1bP";
// tmux passes on what follows, each ESC in it doubled, up to the ST.
inline constexpr std::string_view tmuxPassthroughStart = "\x1bPtmux;";
// Inside a screen DCS: ESC ESC passes one ESC on, and the \ after it ends
// the string.
inline constexpr std::string_view screenEscapeAndEnd = "\x1b\x1b\\";

// --- Screen and cursor -------------------------------------------------------
// Control Sequence Introducer: "CSI row H" moves the cursor to a row,
// "CSI n A" up n rows.
inline constexpr std::string_view controlSequence = "\x1b[";
// DECSC and DECRC: save the cursor and put it back where it was saved.
inline constexpr std::string_view saveCursor = "\x1b" "7";
inline constexpr std::string_view restoreCursor = "\x1b" "8";
// DECSTBM with no rows: the scroll region becomes the whole screen and the
// cursor goes home.
inline constexpr std::string_view wholeScrollRegion = "\x1b[r";
// Row 1, column 0 (terminals take column 0 as 1).
inline constexpr std::string_view cursorHome = "\x1b[1;0H";
// The same, then erase to the end of the screen.
inline constexpr std::string_view homeAndErase = "\x1b[1;0H\x1b[J";
// The same, erasing the whole screen: Konsole takes its Sixel pictures away
// only so (an erase from the cursor down leaves them), and keeps nothing of
// it in the scrollback.
inline constexpr std::string_view homeAndEraseWholeScreen = "\x1b[1;0H\x1b[2J";
// Erase the whole screen, cursor to the top left: the viewer's way out.
inline constexpr std::string_view eraseScreen = "\x1b[2J\x1b[H";

// --- Attributes --------------------------------------------------------------
inline constexpr std::string_view reverseVideo = "\x1b[7m";
inline constexpr std::string_view yellow = "\x1b[33m";
inline constexpr std::string_view attributesOff = "\x1b[0m";
inline constexpr std::string_view defaultForeground = "\x1b[39m";
// A cell's colours: SGR 38 (foreground) opens the sequence, 48 (background)
// follows after a ';', each as ";2;" and red;green;blue (24-bit colour) or
// ";5;" and an index (the 256-colour palette); 'm' ends it.
inline constexpr std::string_view trueColourForeground = "\x1b[38;2;";
inline constexpr std::string_view trueColourBackground = "48;2;";
inline constexpr std::string_view paletteForeground = "\x1b[38;5;";
inline constexpr std::string_view paletteBackground = "48;5;";

}  // namespace tovi::escapes
