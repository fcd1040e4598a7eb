/*
 * Keeps index pages in numbered slots, with one table from page to slot and one back, which Assign
 * and Forget change together. For a page that Find does not know, the caller takes a slot from
 * Choose, saves the old page if changed, and then calls Assign. The buffer itself does no file
 * access.
 */
#include "index/page_buffer.h"


#include "index/index_file.h"

namespace kleinweb {

IndexPageBuffer::IndexPageBuffer(std::size_t capacityPages) : capacity_(capacityPages) {}

std::int32_t IndexPageBuffer::Find(std::int32_t pageNumber) {
  if (pageNumber < 0 || static_cast<std::size_t>(pageNumber) >= slotOfPage_.size()) return NoSlot;
  const std::int32_t slot = slotOfPage_[static_cast<std::size_t>(pageNumber)];
  if (slot != NoSlot) used_[static_cast<std::size_t>(slot)] = true;
  return slot;
}

// Leaves the tables alone when it gives up a page: the slot still belongs to the old page until
// Assign. The capacity must be at least 1.
std::int32_t IndexPageBuffer::Choose() {
  if (!pages_) {
    // Plain new leaves the bytes unset, so the memory is not touched here; the contents of a new
    // slot are undefined until filled.
    pages_.reset(new unsigned char[capacity_ * IndexPageSize]);
    pageOfSlot_.reserve(capacity_);
  }
  if (pageOfSlot_.size() < capacity_) {
    pageOfSlot_.push_back(NoSlot);
    used_.push_back(false);
    changed_.push_back(false);
    return static_cast<std::int32_t>(pageOfSlot_.size() - 1);
  }
  // The clock: a page used since the hand last passed gets another round.
  while (used_[hand_]) {
    // Clearing the flag ends the loop after one round at most: with three used slots and the hand
    // at 1, it clears 1, 2 and 0, then gives up 1.
    used_[hand_] = false;
    hand_ = (hand_ + 1) % capacity_;
  }
  const auto slot = static_cast<std::int32_t>(hand_);
  hand_ = (hand_ + 1) % capacity_;
  return slot;
}

void IndexPageBuffer::Assign(std::int32_t slot, std::int32_t pageNumber) {
  const auto at = static_cast<std::size_t>(slot);
  // Otherwise Find would still return this slot for the page it held before.
  if (pageOfSlot_[at] != NoSlot) slotOfPage_[static_cast<std::size_t>(pageOfSlot_[at])] = NoSlot;
  const auto page = static_cast<std::size_t>(pageNumber);
  if (page >= slotOfPage_.size()) slotOfPage_.resize(page + 1, NoSlot);
  slotOfPage_[page] = slot;
  pageOfSlot_[at] = pageNumber;
  used_[at] = true;
  // Assign clears the mark, so SetChanged for the new page must come after it.
  changed_[at] = false;
}

unsigned char* IndexPageBuffer::Bytes(std::int32_t slot) {
  return pages_.get() + static_cast<std::size_t>(slot) * IndexPageSize;
}

void IndexPageBuffer::Forget(std::int32_t pageNumber) {
  if (pageNumber < 0 || static_cast<std::size_t>(pageNumber) >= slotOfPage_.size()) return;
  std::int32_t& slot = slotOfPage_[static_cast<std::size_t>(pageNumber)];
  if (slot == NoSlot) return;
  const auto at = static_cast<std::size_t>(slot);
  pageOfSlot_[at] = NoSlot;  // the hand reuses the slot in its turn
  used_[at] = false;
  // A mark left here would have Choose's caller write out a slot that has no page.
  changed_[at] = false;
  slot = NoSlot;
}

std::vector<std::int32_t> IndexPageBuffer::ChangedSlotsInPageOrder() const {
  std::vector<std::int32_t> slots;
  // Going by page number gives the order without sorting.
  for (std::size_t page = 0; page < slotOfPage_.size(); ++page) {
    const std::int32_t slot = slotOfPage_[page];
    if (slot != NoSlot && changed_[static_cast<std::size_t>(slot)]) slots.push_back(slot);
  }
  return slots;
}

void IndexPageBuffer::Clear() {
  pages_.reset();
  // Swapping with an empty vector releases the storage, which clear() would keep. Changed pages
  // are lost here unless written before.
  std::vector<std::int32_t>().swap(slotOfPage_);
  std::vector<std::int32_t>().swap(pageOfSlot_);
  std::vector<bool>().swap(used_);
  std::vector<bool>().swap(changed_);
  hand_ = 0;
}

}  // namespace kleinweb
