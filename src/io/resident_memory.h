// How much memory the process holds now, for a budget that counts what is
// really spent: pages never written (most of a large canvas a decoder
// filled only in part) are not held.
#pragma once

#include <cstddef>

namespace tovi {

// Resident bytes, from /proc/self/statm; 0 where that cannot be read.
std::size_t residentBytes();

// What may still be allocated: `budget` and `overhead` less what is resident
// (never below 0). Where the resident figure cannot be read, `fallback`
// bytes count as held.
double memoryRoom(std::size_t budget, std::size_t overhead, std::size_t fallback);

}  // namespace tovi
