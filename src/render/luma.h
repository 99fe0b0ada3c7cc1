// Rec. 601 luma weights, used by the grey and ASCII renderings.
#pragma once

#include <array>

namespace tovi {

// Each weight times every byte value, each product rounded to double once.
// Looking the products up keeps grey = (0.299 R + 0.587 G) + 0.114 B exact
// to that order: there is no multiply left that a compiler allowed to
// contract (g++ defaults to -ffp-contract=fast even in ISO C++ mode, and
// uses it as soon as FMA instructions are enabled) could fuse into the adds.
struct LumaTables {
  std::array<double, 256> red{}, green{}, blue{};
};

inline constexpr LumaTables lumaTables = [] {
  LumaTables t;
  for (int v = 0; v < 256; ++v) {
    t.red[v] = 0.299 * v;
    t.green[v] = 0.587 * v;
    t.blue[v] = 0.114 * v;
  }
  return t;
}();

inline double luma(unsigned r, unsigned g, unsigned b) {
  return (lumaTables.red[r] + lumaTables.green[g]) + lumaTables.blue[b];
}

}  // namespace tovi
