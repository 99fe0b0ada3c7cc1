// Every block ASan hands out filled whole (by default it fills only the
// first 4 KiB), as glibc fills the blocks a HEIF decode allocates in the
// program (FilledAllocations, which ASan's allocator ignores): libde265
// leaves what a damaged slice never reached unwritten, and a target that
// decodes twice and compares must not see the heap's old contents differ.
// Included once per target, from its one source file.
#pragma once

extern "C" const char* __asan_default_options() { return "max_malloc_fill_size=2147483648"; }
