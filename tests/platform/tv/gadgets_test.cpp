// The clock and the free-memory indicator.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "tv_fixture.h"

namespace {

// Both figures stand at namespace scope, so the captureless lambdas installed below can read them,
// and a later assignment shows at the next update.
std::time_t fakeNow = 0;
long fakeMemory = 0;

}  // namespace

TEST_F(TvTest, ClockAndIndicatorShowTheirFiguresInTheMenuColour) {
  // tzset makes the C library reread TZ, which keeps the expected times independent of the
  // machine's zone.
  setenv("TZ", "UTC", 1);
  tzset();
  TClockView::timeSource = [] { return fakeNow; };
  THeapView::memorySource = [] { return fakeMemory; };
  // This is 86398, two seconds before midnight; adding 2 later gives 86400 and rolls the clock
  // over to 00:00:00.
  fakeNow = 3600 * 23 + 60 * 59 + 58;
  fakeMemory = 654321;
  TClockView* clock = new TClockView(TRect(71, 0, 80, 1));
  THeapView* heap = new THeapView(TRect(67, 24, 80, 25));
  app->insert(clock);
  app->insert(heap);
  EXPECT_EQ(pc::screenText(71, 0, 9), std::string(9, ' '));  // blank until the first update
  EXPECT_EQ(pc::screenText(67, 24, 13), "      654321 ");
  clock->update();
  EXPECT_EQ(pc::screenText(71, 0, 9), "23:59:58 ");
  EXPECT_EQ(pc::screenAttr(71, 0), 0x70);
  EXPECT_EQ(pc::screenAttr(79, 24), 0x70);
  fakeNow += 2;
  fakeMemory = -1;
  clock->update();
  heap->update();
  EXPECT_EQ(pc::screenText(71, 0, 8), "00:00:00");
  EXPECT_EQ(pc::screenText(67, 24, 12), "     No heap");
  // Twelve digits fill the twelve columns exactly, leaving no padding.
  fakeMemory = 123456789012L;
  heap->update();
  EXPECT_EQ(pc::screenText(67, 24, 12), "123456789012");
}

TEST(FreeMemory, IsBoundedByTheAddressSpaceLimit) {
  long free = THeapView::freeMemoryBytes();
  ASSERT_GT(free, 0);
  // VmSize of this process, then a limit 64 MB above it.
  std::FILE* f = std::fopen("/proc/self/status", "r");
  ASSERT_NE(f, nullptr);
  char line[256];
  long vmKb = -1;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "VmSize: %ld kB", &vmKb) == 1) break;
  std::fclose(f);
  ASSERT_GT(vmKb, 0);
  rlimit lim{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &lim), 0);
  // The cast comes first so that the kilobytes are multiplied in rlim_t. The headroom is 67108864
  // bytes.
  rlim_t want = static_cast<rlim_t>(vmKb) * 1024 + (64u << 20);
  if (lim.rlim_max != RLIM_INFINITY && lim.rlim_max < want) GTEST_SKIP() << "hard limit too low";
  lim.rlim_cur = want;
  ASSERT_EQ(setrlimit(RLIMIT_AS, &lim), 0);
  long bounded = THeapView::freeMemoryBytes();
  EXPECT_LE(bounded, 64L << 20);
  // The lower bound leaves 32 MB of slack for address space mapped after VmSize was read.
  EXPECT_GT(bounded, 32L << 20);
}
