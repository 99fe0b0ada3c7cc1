// Runs tests/render/reference.py, a plain Python model of the cell output
// and of the dithering, so the optimised C++ paths are checked against an
// independent implementation on pictures too big to work out by hand.
// Requests are batched: starting Python is what costs time.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "image/image.h"

namespace tovi::testing {

struct CellJob {
  std::string mode;
  bool invert = false;
  std::string character;
  std::string asciiChars;
};

class ReferenceOracle {
 public:
  ReferenceOracle();
  ~ReferenceOracle();
  ReferenceOracle(const ReferenceOracle&) = delete;
  ReferenceOracle& operator=(const ReferenceOracle&) = delete;

  // False when python3 cannot be run here; the callers skip then.
  bool available() const { return available_; }

  // The Python model's dithered pictures, in order, or nothing if the
  // script failed.
  std::optional<std::vector<Image>> dither(const std::vector<const Image*>& pictures) const;

  // The Python model's rows for each job, for a picture that already has
  // the grid's pixel size (one row per two pixel rows).
  std::optional<std::vector<std::vector<std::string>>> cells(
      const Image& picture, const std::vector<CellJob>& jobs) const;

 private:
  void writePicture(const Image& picture, const std::filesystem::path& path) const;

  std::filesystem::path dir_;
  bool available_ = false;
};

}  // namespace tovi::testing
