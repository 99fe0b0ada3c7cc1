// The clipboard access takes the display and the session type from the
// environment it is handed, whatever the test process's own holds.
#include "sources/clipboard_other.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "sources/clipboard_source.h"
#include "sources/x11_clipboard.h"

namespace tovi {
namespace {

using Vars = std::map<std::string, std::string, std::less<>>;

std::string unavailableLine(const std::string& err, Vars vars) {
  try {
    fatalClipboardInit(err, Environment(std::move(vars)));
  } catch (const ClipboardError& e) {
    return e.what();
  }
  return "(returned)";
}

TEST(ClipboardAccess, WaylandHintFollowsTheGivenEnvironment) {
  const std::string hint = " (native Wayland detected; the Linux clipboard backend requires X11/XWayland)";
  const struct {
    Vars vars;
    std::string line;
  } cases[] = {
      {{}, "clipboard unavailable: no display"},
      {{{"WAYLAND_DISPLAY", ""}}, "clipboard unavailable: no display"},
      {{{"WAYLAND_DISPLAY", "wayland-0"}}, "clipboard unavailable: no display" + hint},
      {{{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "w"}}, "clipboard unavailable: no display" + hint},
  };
  for (const auto& c : cases) EXPECT_EQ(unavailableLine("no display", c.vars), c.line) << c.line;
}

// The display comes from the caller; a name with control characters is
// shown escaped. :999 is far above the displays the Xvfb tests take.
TEST(ClipboardAccess, ConnectsToTheDisplayItIsGiven) {
  const struct {
    std::string display;
    std::string error;
  } cases[] = {
      {"", "no X11 display (DISPLAY is not set)"},
      {":999", "cannot open X11 display \":999\""},
      {":999\x1b]0;x\x07", "cannot open X11 display \":999\\x1b]0;x\\x07\""},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(X11Clipboard::connect(c.display, error), nullptr) << c.display;
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace tovi
