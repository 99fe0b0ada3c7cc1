// The donation screen's QR picture, built into the program: the bytes of
// assets/qr/donation_qr.jpg (a progressive JPEG of 405 x 405 pixels), or no
// bytes in a build configured with TOVI_EMBED_QR=OFF. The definition is
// generated at build time by cmake/embed_bytes_script.cmake.
#pragma once

#include <cstdint>
#include <span>

namespace tovi {

std::span<const std::uint8_t> qrCodeData();

}  // namespace tovi
