// The launch's heap reserve, run in a program of its own built without the sanitizers
// (launch_heap_probe.cpp): blocks allocated during a launch come from the part of the main heap
// offered for huge pages, and once the launch ends the heap makes no more huge pages and gives
// the free space at its top back.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

namespace {

// Whether the kernel gives huge pages to regions that ask for them.
bool hugePagesOnRequest() {
  std::ifstream f("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string line;
  std::getline(f, line);
  return line.find("[always]") != std::string::npos || line.find("[madvise]") != std::string::npos;
}

TEST(MemoryTest, LaunchBlocksComeFromTheHugePagePartAndTheTopGoesBackAfterTheLaunch) {
  FILE* out = popen(LAUNCH_HEAP_PROBE, "r");
  ASSERT_NE(out, nullptr);
  std::map<std::string, long long> values;
  char name[32];
  long long value = 0;
  while (std::fscanf(out, "%31s %lld", name, &value) == 2) values[name] = value;
  ASSERT_EQ(pclose(out), 0);
  ASSERT_EQ(values.size(), 4u);
  // Huge pages there during the launch only: after it the heap is as glibc keeps it.
  if (hugePagesOnRequest()) EXPECT_EQ(values["eligible"], 1);
  EXPECT_NE(values["eligibleAfter"], 1);  // 0, or -1 where the kernel has no such field
  // During the launch the heap keeps its reserve at its top when a free gives free space back;
  // after it, no more than glibc's own pad.
  EXPECT_GE(values["during"], 8ll << 20);
  EXPECT_LT(values["after"], 1ll << 20);
}

}  // namespace
