// Where the program's information screens point: the project's own pages.
// assets/qr/make_qr.sh reads donationURL from this file to draw the QR
// picture of the donation screen; run it again after changing the address.
#pragma once

namespace tovi {

inline constexpr const char* homepageURL = "https://tovi.example.org/project";
inline constexpr const char* videoURL = "https://tovi.example.org/videos";
inline constexpr const char* donationURL = "https://tovi.example.org/donate";
inline constexpr const char* siteURL = "https://tovi.example.org";
inline constexpr const char* siteLabel = "TOVI.EXAMPLE.ORG";
inline constexpr const char* makerName = "the tovi team (@tovi)";

}  // namespace tovi
