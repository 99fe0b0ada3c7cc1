// Work spread over the cores this process may use, by threads made once
// and kept for the rest of the run: a picture pays no thread start, and a
// small picture (whose work is below a piece's worth) none of it at all.
// The work is cut into consecutive ranges that do not share what they
// write, so its result does not depend on how many threads took part.
#pragma once

#include <cstddef>
#include <exception>
#include <type_traits>

namespace tovi {

// The CPUs this process may run on: its affinity mask (as `taskset` sets
// it), not the machine's count. At least 1.
int usableCores();

// Makes usableCores() answer `cores` from now on (0: the affinity mask
// again). For tests, which compare the pieces of one core with those of
// many on any machine.
void overrideUsableCores(int cores);

// How many pieces to cut `count` items into when the whole job costs
// `work` units and a piece must cost at least `pieceWork` to pay for a
// thread's wake-up: at most usableCores() and count, at least 1.
int piecesFor(int count, double work, double pieceWork);

// At most as many of `pieces` as keep the working memory of the pieces
// that run at once (one a core) within what two threads held, and
// poolWorkingBytes more: the drawing overhead covers that much, so that a
// picture drawn within its memory budget on two threads is drawn within it
// on every core (a picture many thousands of pixels wide on fewer).
inline constexpr double poolWorkingBytes = 8.0 * (1 << 20);
int piecesWithinMemory(int pieces, double bytesPerPiece);

// Starts the pool's threads if they are not running yet, without waiting
// for them: called when a large picture is about to be decoded, so that
// they are up by the time its work is cut into pieces.
void prepareWorkPool();

namespace detail {
// Calls run(context, i) for every i in [0, pieces), on the pool's threads
// and the calling one; returns once all have returned. Runs them all on
// the calling thread when the pool is busy with another caller's job or
// the caller is one of its threads. An exception from any piece is
// rethrown here after all have ended.
void runPieces(int pieces, void (*run)(void* context, int piece), void* context);
}  // namespace detail

// Calls work(piece, begin, end) for the `pieces` consecutive ranges of
// equal size (the last ones one item shorter) that [0, count) is cut into,
// side by side.
template <typename Work>
void inPieces(int count, int pieces, Work&& work) {
  if (pieces > count) pieces = count;
  if (pieces <= 1) {
    if (count > 0) work(0, 0, count);
    return;
  }
  using Callable = std::remove_reference_t<Work>;
  struct Context {
    Callable* work;
    int count, pieces;
  } context{&work, count, pieces};
  detail::runPieces(
      pieces,
      [](void* p, int piece) {
        const Context& c = *static_cast<Context*>(p);
        const int base = c.count / c.pieces, extra = c.count % c.pieces;
        const int begin = piece * base + (piece < extra ? piece : extra);
        const int end = begin + base + (piece < extra ? 1 : 0);
        (*c.work)(piece, begin, end);
      },
      &context);
}

}  // namespace tovi
