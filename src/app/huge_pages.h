// Large buffers on transparent huge pages, for the whole process.
#pragma once

namespace tovi {

// Makes the C library serve large blocks from one heap region advised for
// huge pages instead of mapping each block on its own, so a 25 MB buffer
// costs a dozen page faults instead of six thousand. Call before anything
// large is allocated, and only in a run that shows one picture and ends:
// the heap then keeps what is freed (up to 1 GiB) instead of giving it
// back, which a viewer going from picture to picture cannot afford. Does
// nothing where the C library or the kernel cannot do this.
void preferHugePages();

}  // namespace tovi
