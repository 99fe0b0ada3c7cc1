// Large buffers on transparent huge pages, for the whole process.
#pragma once

namespace tovi {

// Makes the C library serve large blocks from one heap region advised for
// huge pages instead of mapping each block on its own, so a 25 MB buffer
// costs a dozen page faults instead of six thousand. Call at the start of
// main, before anything large is allocated. Does nothing where the C
// library or the kernel cannot do this.
void preferHugePages();

}  // namespace tovi
