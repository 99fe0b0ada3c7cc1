// Damaged pictures of every format through the real binary. From a fixed
// seed, each format's fixtures are cut short, have bits flipped, size
// fields forged, runs repeated or deleted, and their chunks, boxes,
// segments or blocks dropped, doubled or given lying lengths. Every run
// must end by itself with status 0 or 1, no signal, and one line on
// standard error exactly when it fails. A variant that breaks a rule is
// written to the test's working directory for replay.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e/run_binary.h"
#include "support/read_file.h"
#include "support/sanitizers.h"
#include "support/scratch_dir.h"

namespace tovi::testing {
namespace {

// Variants per format; TOVI_HOSTILE_VARIANTS overrides (a sanitized build
// runs each variant many times slower, so it takes fewer by default).
int variantsPerFormat() {
  if (const char* given = std::getenv("TOVI_HOSTILE_VARIANTS")) {
    const int n = std::atoi(given);
    if (n > 0) return n;
  }
  return sanitizedBuild ? 60 : 110;
}

// A generous bound for one run. A damaged picture of a few hundred bytes
// mostly fails in milliseconds, but a forged size within the limits (a
// canvas of millions of pixels) is decoded and resized for real, which
// takes seconds, more on a loaded machine.
int secondsPerRun() { return sanitizedBuild ? 120 : 60; }

enum class Layout { png, jpeg, gif, riff, isoBoxes, flat };

struct Format {
  const char* name;
  Layout layout;
  std::vector<const char*> fixtures;
};

void PrintTo(const Format& format, std::ostream* os) { *os << format.name; }

const Format hostileFormats[] = {
    {"png", Layout::png,
     {"sources/png_rgba8.png", "sources/png_interlaced.png", "sources/png_palette_trns.png",
      "sources/png_rgb16.png", "sources/png_grey8.png"}},
    {"jpeg", Layout::jpeg,
     {"sources/jpeg_baseline.jpg", "sources/jpeg_progressive.jpg", "sources/jpeg_cmyk.jpg",
      "sources/jpeg_orientation_6.jpg", "sources/jpeg_exif_second_app1.jpg"}},
    {"gif", Layout::gif, {"sources/gif_plain.gif", "sources/gif_anim.gif"}},
    {"bmp", Layout::flat,
     {"sources/bmp_rle8.bmp", "sources/bmp_rle4.bmp", "sources/bmp_24bit.bmp",
      "sources/bmp_32bit_v5_alpha.bmp", "sources/bmp_1bit.bmp", "sources/bmp_core_8bit.bmp",
      "sources/bmp_16bit_565.bmp"}},
    {"tiff", Layout::flat, {"sources/tiff_le.tif", "sources/tiff_be.tif"}},
    {"webp", Layout::riff,
     {"sources/webp_lossy.webp", "sources/webp_lossless.webp", "sources/webp_anim.webp"}},
    {"avif", Layout::isoBoxes,
     {"sources/avif_rgb.avif", "sources/avif_alpha.avif", "sources/avif_irot1.avif",
      "sources/avif_sequence.avif"}},
    {"heif", Layout::isoBoxes,
     {"sources/heif_rgb.heic", "sources/heif_orientation_6.heic", "sources/heif_overlay.heic"}},
    {"jxl", Layout::isoBoxes, {"sources/jxl_rgb.jxl", "sources/jxl_alpha.jxl"}},
    {"svg", Layout::flat, {"sources/svg_shapes.svg", "sources/svg_shapes.svgz"}},
};

// A length field inside the file, and the unit (chunk, box, segment,
// block) it measures.
struct Unit {
  std::size_t field = 0;  // offset of the length field
  int fieldBytes = 4;
  bool bigEndian = true;
  std::size_t begin = 0;  // the whole unit, header included
  std::size_t end = 0;
};

std::uint32_t readBig(const std::string& s, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | static_cast<std::uint8_t>(s[at + i]);
  return v;
}

std::uint32_t readLittle(const std::string& s, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(s[at + i]);
  return v;
}

void writeField(std::string& s, const Unit& u, std::uint32_t v) {
  for (int i = 0; i < u.fieldBytes; ++i) {
    const int shift = 8 * (u.bigEndian ? u.fieldBytes - 1 - i : i);
    s[u.field + i] = static_cast<char>(v >> shift);
  }
}

// The units of the undamaged file, as far as its layout is understood.
void boxesIn(const std::string& s, std::size_t begin, std::size_t end, int depth,
             std::vector<Unit>& units) {
  std::size_t at = begin;
  while (at + 8 <= end) {
    const std::uint32_t size = readBig(s, at, 4);
    if (size < 8 || at + size > end) return;
    units.push_back({at, 4, true, at, at + size});
    const std::string type = s.substr(at + 4, 4);
    // Containers whose children follow their header (meta has a full-box
    // version and flags first).
    if (depth < 4) {
      if (type == "meta") boxesIn(s, at + 12, at + size, depth + 1, units);
      if (type == "iprp" || type == "ipco" || type == "moov" || type == "trak" ||
          type == "mdia" || type == "minf" || type == "stbl" || type == "jxlp") {
        boxesIn(s, at + 8, at + size, depth + 1, units);
      }
    }
    at += size;
  }
}

std::vector<Unit> unitsOf(const std::string& s, Layout layout) {
  std::vector<Unit> units;
  switch (layout) {
    case Layout::png:
      for (std::size_t at = 8; at + 12 <= s.size();) {
        const std::size_t end = at + 12 + readBig(s, at, 4);
        if (end > s.size()) break;
        units.push_back({at, 4, true, at, end});
        at = end;
      }
      break;
    case Layout::jpeg:
      for (std::size_t at = 2; at + 4 <= s.size();) {
        if (static_cast<std::uint8_t>(s[at]) != 0xFF) break;
        const std::size_t end = at + 2 + readBig(s, at + 2, 2);
        if (end > s.size()) break;
        units.push_back({at + 2, 2, true, at, end});
        if (static_cast<std::uint8_t>(s[at + 1]) == 0xDA) break;  // entropy-coded data follows
        at = end;
      }
      break;
    case Layout::gif: {
      // Data sub-blocks: a length byte, then that many bytes.
      for (std::size_t at = 13; at < s.size(); ++at) {
        if (static_cast<std::uint8_t>(s[at]) == 0x2C && at + 11 < s.size()) {
          for (std::size_t b = at + 11; b < s.size() && s[b] != 0;) {
            const std::size_t end = b + 1 + static_cast<std::uint8_t>(s[b]);
            if (end > s.size()) break;
            units.push_back({b, 1, true, b, end});
            b = end;
          }
          break;
        }
      }
      // The logical screen and the first frame's sides.
      units.push_back({6, 2, false, 0, 0});
      units.push_back({8, 2, false, 0, 0});
      break;
    }
    case Layout::riff:
      for (std::size_t at = 12; at + 8 <= s.size();) {
        const std::size_t size = readLittle(s, at + 4, 4);
        const std::size_t end = at + 8 + size + (size & 1);
        if (end > s.size()) break;
        units.push_back({at + 4, 4, false, at, end});
        const std::string type = s.substr(at, 4);
        if (type == "ANMF" && at + 24 <= end) {
          units.push_back({at + 14, 3, false, 0, 0});  // frame width - 1
          units.push_back({at + 17, 3, false, 0, 0});  // frame height - 1
          for (std::size_t in = at + 24; in + 8 <= end;) {
            const std::size_t inner = readLittle(s, in + 4, 4);
            const std::size_t innerEnd = in + 8 + inner + (inner & 1);
            if (innerEnd > end) break;
            units.push_back({in + 4, 4, false, in, innerEnd});
            in = innerEnd;
          }
        }
        if (type == "VP8X") {
          units.push_back({at + 12, 3, false, 0, 0});  // canvas width - 1
          units.push_back({at + 15, 3, false, 0, 0});  // canvas height - 1
        }
        at = end;
      }
      break;
    case Layout::isoBoxes:
      boxesIn(s, 0, s.size(), 0, units);
      if (s.size() > 2 && static_cast<std::uint8_t>(s[0]) == 0xFF) {
        units.push_back({2, 4, false, 0, 0});  // a bare JPEG XL codestream's size header
      }
      break;
    case Layout::flat:
      break;
  }
  return units;
}

// Sizes that lie: zero, one less or more, huge, past the end, the sign bit.
std::uint32_t forgedValue(std::mt19937& rng, std::uint32_t original) {
  switch (rng() % 8) {
    case 0: return 0;
    case 1: return original - 1;
    case 2: return original + 1;
    case 3: return 0xFFFFFFFFu;
    case 4: return 0x7FFFFFFFu;
    case 5: return 0x80000000u;
    case 6: return original * 16 + 1;
    default: return static_cast<std::uint32_t>(rng());
  }
}

// One damaged copy of `whole`.
std::string damage(const std::string& whole, Layout layout, std::mt19937& rng) {
  std::string s = whole;
  const auto pick = [&](std::size_t n) { return n == 0 ? 0 : rng() % n; };
  std::vector<Unit> units = unitsOf(whole, layout);
  const int kind = static_cast<int>(rng() % (units.empty() ? 6 : 10));
  switch (kind) {
    case 0:  // cut short
      s.resize(pick(s.size()));
      break;
    case 1: {  // a few bits flipped, most often in the header
      const int flips = 1 + static_cast<int>(rng() % 6);
      for (int i = 0; i < flips; ++i) {
        const std::size_t reach = rng() % 2 ? std::min<std::size_t>(s.size(), 64) : s.size();
        s[pick(reach)] ^= static_cast<char>(1 << (rng() % 8));
      }
      break;
    }
    case 2: {  // a 16- or 32-bit field forged at any offset
      const int bytes = rng() % 2 ? 2 : 4;
      if (s.size() < static_cast<std::size_t>(bytes)) break;
      const std::size_t reach = std::min<std::size_t>(s.size() - bytes, 96);
      Unit u{pick(reach + 1), bytes, rng() % 2 == 0, 0, 0};
      const std::uint32_t original =
          u.bigEndian ? readBig(s, u.field, bytes) : readLittle(s, u.field, bytes);
      writeField(s, u, forgedValue(rng, original));
      break;
    }
    case 3: {  // a run repeated
      const std::size_t at = pick(s.size());
      const std::size_t length = 1 + pick(std::min<std::size_t>(s.size() - at, 256));
      const std::string run = s.substr(at, length);
      const int times = 1 + static_cast<int>(rng() % 4);
      for (int i = 0; i < times; ++i) s.insert(at, run);
      break;
    }
    case 4: {  // a run deleted
      const std::size_t at = pick(s.size());
      s.erase(at, 1 + pick(std::min<std::size_t>(s.size() - at, 256)));
      break;
    }
    case 5:  // the tail replaced by noise
      if (!s.empty()) {
        for (std::size_t i = s.size() / 2 + pick(s.size() / 2); i < s.size(); ++i) {
          s[i] = static_cast<char>(rng());
        }
      }
      break;
    case 6:
    case 7: {  // a length field lies
      const Unit& u = units[pick(units.size())];
      const std::uint32_t original =
          u.bigEndian ? readBig(s, u.field, u.fieldBytes) : readLittle(s, u.field, u.fieldBytes);
      writeField(s, u, forgedValue(rng, original));
      break;
    }
    case 8: {  // a unit dropped
      const Unit& u = units[pick(units.size())];
      if (u.end > u.begin) s.erase(u.begin, u.end - u.begin);
      break;
    }
    default: {  // a unit doubled
      const Unit& u = units[pick(units.size())];
      if (u.end > u.begin) s.insert(u.end, whole.substr(u.begin, u.end - u.begin));
      break;
    }
  }
  return s;
}

struct Outcome {
  std::string variant;
  std::string how;
  RunResult result;
};

class HostileInput : public ::testing::TestWithParam<Format> {};

TEST_P(HostileInput, EveryDamagedPictureEndsCleanly) {
  const Format& format = GetParam();
  std::vector<std::string> originals;
  for (const char* fixture : format.fixtures) {
    originals.push_back(readFile(dataPath(fixture)));
    ASSERT_FALSE(originals.back().empty()) << fixture;
  }
  const int count = variantsPerFormat();
  std::mt19937 rng(20240611u + static_cast<unsigned>(std::hash<std::string>{}(format.name) % 1000));
  std::vector<std::string> variants;
  for (int i = 0; i < count; ++i) {
    const std::string& whole = originals[rng() % originals.size()];
    variants.push_back(damage(whole, format.layout, rng));
  }

  ScratchDir scratch("tovi-hostile");
  std::atomic<std::size_t> next{0};
  std::mutex lock;
  std::vector<Outcome> failures;
  const auto work = [&] {
    for (std::size_t i = next++; i < variants.size(); i = next++) {
      // Most runs name a file in a text mode; some pipe the picture in, some
      // go through the Sixel and Kitty encoders.
      RunOptions o;
      o.timeoutSeconds = secondsPerRun();
      std::string how;
      switch (i % 5) {
        case 0:
          o.args = {"--mode", "rgb", "--width", "40", "-"};
          o.stdinData = variants[i];
          how = "stdin, rgb";
          break;
        case 1:
          o.args = {"--mode", "sixel", "--width", "20", "-"};
          o.env = {{"TERM_PROGRAM", "WezTerm"}};
          o.stdinData = variants[i];
          how = "stdin, sixel";
          break;
        case 2:
          o.args = {"--mode", "tgp", "--width", "20", "-"};
          o.env = {{"TERM", "xterm-kitty"}};
          o.stdinData = variants[i];
          how = "stdin, tgp";
          break;
        default: {
          const std::string path = scratch.file(std::to_string(i));
          std::ofstream(path, std::ios::binary) << variants[i];
          o.args = {"--mode", i % 5 == 3 ? "rgb" : "ascii", "--width", "40", path};
          how = i % 5 == 3 ? "file, rgb" : "file, ascii";
          break;
        }
      }
      RunResult r = runTovi(o);
      const auto lines = std::count(r.err.begin(), r.err.end(), '\n');
      const bool clean = !r.timedOut && r.signal == 0 && (r.status == 0 || r.status == 1) &&
                         lines == r.status && (r.err.empty() || r.err.back() == '\n');
      if (!clean) {
        const std::lock_guard<std::mutex> guard(lock);
        failures.push_back({std::string(format.name) + "_" + std::to_string(i), how, std::move(r)});
        std::ofstream(failures.back().variant + ".hostile", std::ios::binary) << variants[i];
      }
    }
  };
  {
    std::vector<std::jthread> workers;
    for (int t = 0; t < 2; ++t) workers.emplace_back(work);
  }
  for (const Outcome& f : failures) {
    ADD_FAILURE() << f.variant << ".hostile (" << f.how << "): status " << f.result.status
                  << ", signal " << f.result.signal << (f.result.timedOut ? ", timed out" : "")
                  << "\nstderr: " << f.result.err.substr(0, 2000);
  }
  EXPECT_EQ(failures.size(), 0u) << "of " << variants.size() << " variants";
}

INSTANTIATE_TEST_SUITE_P(Formats, HostileInput, ::testing::ValuesIn(hostileFormats),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovi::testing
