// Allocation that never returns empty-handed: running out of memory ends the
// program in order (sound closed, window closed, message box, exit code 1).
#pragma once

#include <cstddef>

void *mem_alloc(size_t size);
void *mem_realloc(void *block, size_t size);
char *mem_strdup(const char *text);
[[noreturn]] void mem_abort(void);

// The program registers what must be closed before the message box (the
// sound device, then the window). Hooks run in the order registered.
void mem_add_abort_hook(void (*hook)(void));

// realloc that may fail and hands the failure back (the block is then kept
// as it was); for growth that has its own way out.
void *mem_try_realloc(void *block, size_t size);

// Tests only: after this many more successful allocations every allocation
// through this module fails, as if memory had run out.
void mem_fail_after_for_test(size_t allocations);
