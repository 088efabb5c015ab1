// Fatal allocation. Nothing in the program checks for a failed allocation:
// running out of memory closes what the program registered (sound device,
// window), shows the message box and ends with exit code 1.
#include "base/mem.h"

#include "platform/grix.h"

#include <cstdlib>
#include <cstring>

enum { MEM_ABORT_HOOKS_MAX = 8 };

static void (*mem_abort_hooks[MEM_ABORT_HOOKS_MAX])(void);
static int mem_abort_hook_count;
static size_t mem_fail_after = static_cast<size_t>(-1);
static bool mem_aborting;

static bool mem_should_fail(void);

void *mem_alloc(size_t size)
{
  void *block = mem_should_fail() ? nullptr : malloc(size ? size : 1);
  if (!block)
    mem_abort();
  return block;
}

void *mem_realloc(void *block, size_t size)
{
  void *grown = mem_should_fail() ? nullptr : realloc(block, size ? size : 1);
  if (!grown)
    mem_abort();
  return grown;
}

char *mem_strdup(const char *text)
{
  size_t size = strlen(text) + 1;
  char *copy = static_cast<char *>(mem_alloc(size));
  memcpy(copy, text, size);
  return copy;
}

void *mem_try_realloc(void *block, size_t size)
{
  if (mem_should_fail())
    return nullptr;
  return realloc(block, size ? size : 1);
}

void mem_abort(void)
{
  // A hook that itself runs out of memory must not start the sequence over.
  if (!mem_aborting) {
    mem_aborting = true;
    for (int i = 0; i < mem_abort_hook_count; i++)
      mem_abort_hooks[i]();
    grix_message_box("Error", "Out of virtual memory");
  }
  exit(1);
}

void mem_add_abort_hook(void (*hook)(void))
{
  if (mem_abort_hook_count < MEM_ABORT_HOOKS_MAX)
    mem_abort_hooks[mem_abort_hook_count++] = hook;
}

void mem_fail_after_for_test(size_t allocations)
{
  mem_fail_after = allocations;
}

static bool mem_should_fail(void)
{
  if (mem_fail_after == static_cast<size_t>(-1))
    return false;
  if (mem_fail_after == 0)
    return true;
  mem_fail_after--;
  return false;
}
