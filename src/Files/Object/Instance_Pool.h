// Where instance records live. A room of many instances is walked whole by
// every pass of the step; records made one after another from blocks of
// neighbouring slots, lowest free address first, lie one after another in
// memory, so those walks stream through memory instead of jumping about
// the heap.
#pragma once

#include <cstddef>
#include <cstdint>

// A slot of `size` bytes (a record's own size); sizes the pool does not
// hold come from the global heap. Never null.
void *InstancePool_Allocate(size_t size);
// Takes back a slot of this pool or a block InstancePool_Allocate got from
// the heap. A slot already free is left as it is.
void InstancePool_Free(void *pointer);

// Slots in use, and the bytes of a slot.
int64_t InstancePool_LiveCount();
size_t InstancePool_SlotBytes();
// True for a slot of this pool that is in use.
bool InstancePool_InUse(const void *pointer);
