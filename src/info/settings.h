// Where the program's information screens point.
#pragma once

namespace tovi {

inline constexpr const char* homepageURL = "https://tovi.example.org";
inline constexpr const char* videoURL = "https://video.example.org/@tovi";
inline constexpr const char* donationURL = "https://tovi.example.org/donate";
inline constexpr const char* siteURL = "https://tovi.example.org";
inline constexpr const char* siteLabel = "TOVI.EXAMPLE.ORG";
inline constexpr const char* makerName = "the tovi developers (@tovi)";

}  // namespace tovi
