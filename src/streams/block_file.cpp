/*
 * Reads a file straight into the caller's buffers, and writes one through two alternating blocks.
 * write fills one block while hand_over passes the other to writer_, and writer_'s finish is
 * awaited before that block is filled again. Writes of a block or more bypass the blocks, after a
 * flush that keeps their order. failed_ is cleared only by open_for_writing.
 */
#include "streams/block_file.h"

#include <algorithm>
#include <cstring>

namespace lzw {

BlockFile::BlockFile(size_t block_size)
    : block_size_(block_size) {}

BlockFile::~BlockFile() {
  if (owns_descriptor_) platform::close_file(descriptor_);
}

Status BlockFile::open_for_reading(const char* name) {
  descriptor_ = platform::open_for_reading(name);
  if (descriptor_ < 0) return kCannotOpenInput;
  // Set before describe, so the destructor also closes a file that is refused as not regular.
  owns_descriptor_ = true;
  if (!platform::describe(descriptor_, &info_) || !info_.is_regular) return kCannotOpenInput;
  return kOk;
}

size_t BlockFile::read(uint8_t* destination, size_t count, Status* status) {
  size_t delivered = 0;
  while (delivered < count) {
    const int64_t result = platform::read_some(descriptor_, destination + delivered, count - delivered);
    if (result < 0) {
      *status = kCannotReadInput;
      return 0;
    }
    // Only the end of the file stops the loop early; short reads keep it going.
    if (result == 0) break;
    delivered += static_cast<size_t>(result);
  }
  return delivered;
}

void BlockFile::open_for_writing(int descriptor) {
  // Readers read straight into their callers' buffers: only writers need blocks.
  if (buffer_ == nullptr) buffer_.reset(new uint8_t[2 * block_size_]);
  filling_ = buffer_.get();
  descriptor_ = descriptor;
  owns_descriptor_ = false;
  position_ = 0;
  failed_ = false;
}

Status BlockFile::write(const uint8_t* bytes, size_t count) {
  if (count >= block_size_) {
    if (flush() != kOk || !platform::write_all(descriptor_, bytes, count)) failed_ = true;
    return failed_ ? kCannotWriteOutput : kOk;
  }
  // Into the block; what does not fit begins the next one. (`bytes` may be
  // null when `count` is 0.)
  const size_t fitting = std::min(count, block_size_ - position_);
  if (fitting != 0) std::memcpy(filling_ + position_, bytes, fitting);
  position_ += fitting;
  // With 1 MiB blocks, position 900 KiB and 200 KiB to write, 124 KiB fill the block, which is
  // handed over, and the other 76 KiB begin the next block.
  if (position_ == block_size_) {
    hand_over();
    if (count != fitting) std::memcpy(filling_, bytes + fitting, count - fitting);
    position_ = count - fitting;
  }
  return failed_ ? kCannotWriteOutput : kOk;
}

void BlockFile::hand_over() {
  // Waits for the previous block, so the block about to be filled is no longer being written.
  if (!writer_.finish()) failed_ = true;
  writer_.start(descriptor_, filling_, block_size_);
  filling_ = filling_ == buffer_.get() ? buffer_.get() + block_size_ : buffer_.get();
  position_ = 0;
}

Status BlockFile::flush() {
  if (!writer_.finish()) failed_ = true;
  if (position_ != 0 && !platform::write_all(descriptor_, filling_, position_)) failed_ = true;
  position_ = 0;
  return failed_ ? kCannotWriteOutput : kOk;
}

}  // namespace lzw
