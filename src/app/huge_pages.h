// Large buffers on transparent huge pages, for the whole process.
#pragma once

namespace tovi {

// What the heap serves: one picture and then the end, or picture after
// picture (the viewer), where what one took must not be held for the next.
enum class HeapUse { onePicture, manyPictures };

// Makes the C library serve large blocks from one heap region advised for
// huge pages instead of mapping each block on its own, so a 25 MB buffer
// costs a dozen page faults instead of six thousand. For one picture the
// heap keeps what is freed (up to 1 GiB); for many, the blocks of a large
// picture are mapped on their own and go back when freed. Call before
// anything large is allocated. Does nothing where the C library or the
// kernel cannot do this.
void preferHugePages(HeapUse use);

}  // namespace tovi
