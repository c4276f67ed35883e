#include "streams/platform_memory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace lzw {
namespace {

// The committing thread only asks for pages, so what the caller writes
// meanwhile stays, and it is busy until its range is done; giving pages back
// zeroes only those wholly inside the range, never the live bytes sharing a
// page with its ends.
TEST(PlatformMemory, BackgroundCommitKeepsWritesEndsBusyAndDecommitSparesPartPages) {
  constexpr size_t kBytes = size_t{16} << 20;
  auto* block = static_cast<uint8_t*>(platform::allocate_zeroed(kBytes));
  ASSERT_NE(block, nullptr);
  platform::BackgroundCommit committer;
  EXPECT_FALSE(committer.busy());
  committer.start(block, kBytes);
  std::memset(block, 0xAB, kBytes);
  // Busy only until its range is done: a committer that stayed busy would
  // never be handed the next range.
  for (int wait = 0; committer.busy() && wait < 10000; ++wait) usleep(1000);
  EXPECT_FALSE(committer.busy());
  committer.stop();
  committer.stop();
  EXPECT_FALSE(committer.busy());

  const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  uint8_t* const aligned = block + (page - reinterpret_cast<uintptr_t>(block) % page);
  platform::decommit(aligned + page / 2, 3 * page);  // whole pages: the second and third
  for (size_t offset = 0; offset < 4 * page; ++offset) {
    const bool given_back = offset >= page && offset < 3 * page;
    ASSERT_EQ(aligned[offset], given_back ? 0 : 0xAB) << offset;
  }
  platform::release(block);
}

}  // namespace
}  // namespace lzw
