// Run-time tables that hand out small integer ids: the first free slot is
// taken again, else one slot is appended.
#pragma once

#include <cstddef>
#include <vector>

// The index of the first empty (null) slot, or of a new slot appended empty.
template <typename T> int SlotTable_Claim(std::vector<T *> &slots) {
  for (std::size_t i = 0; i < slots.size(); ++i)
    if (slots[i] == nullptr) return static_cast<int>(i);
  slots.push_back(nullptr);
  return static_cast<int>(slots.size() - 1);
}
