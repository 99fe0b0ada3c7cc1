// The derived pictures of a HEIF file, read from its boxes before libheif
// is asked to decode. A grid of coded tiles ('grid'), an overlay ('iovl')
// and an identity transform ('iden') are not coded pictures: they name
// other items ('dimg' references), and a grid's or overlay's few bytes of
// item data name the canvas they are composed on. libheif 1.15 allocates
// that canvas before reading any tile, whatever size the item's properties
// claim (a file of a few hundred bytes can declare 65535 x 65535), and
// stops on an assertion, ending the process, when an overlay or identity
// refers to an item that is not a picture.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sources/formats/format.h"

namespace tovi {

struct HeifCanvas {
  enum class Kind { grid, overlay };
  // The primary picture; an auxiliary picture of it (alpha, depth); or a
  // derived picture that one of those is composed from.
  enum class Role { primary, auxiliary, inner };
  Kind kind = Kind::grid;
  Role role = Role::primary;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct HeifReference {
  std::uint32_t from = 0;  // an overlay or identity item
  std::uint32_t to = 0;    // what it names, which is no picture
};

struct HeifDerivation {
  // The declared canvases of every grid and overlay a decode of the
  // primary picture composes.
  std::vector<HeifCanvas> canvases;
  // The first overlay or identity among them naming an item that is no
  // picture (or none at all).
  std::optional<HeifReference> broken;
};

// Boxes that cannot be read are passed over: what is left is libheif's to
// judge.
HeifDerivation readHeifDerivation(Bytes file);

}  // namespace tovi
