/*
 * Checks that a second hold on the instance lock is refused as an empty pointer, not an error, and
 * that destroying the first hold frees it.
 */
#include "instance/instance.h"

#include <gtest/gtest.h>

#include "support/files_and_env.h"

namespace instance {
namespace {

TEST(OneVexo, ASecondHoldIsRefusedUntilTheFirstIsGone) {
  testing_support::ScopedTempDir tmp;
  testing_support::ScopedEnv home("HOME", tmp.path().string());
  testing_support::ScopedEnv local("LOCALAPPDATA", tmp.path().string());
#ifdef _WIN32
  const opsys::OpSys host(opsys::windows, "windows");
#else
  // LockFolder accepts only macOS, so any other POSIX host poses as one here to reach the flock
  // code.
  const opsys::OpSys host(opsys::mac, "darwin");
#endif
  auto first = AcquireInstanceLock(host);
  ASSERT_TRUE(first.has_value()) << first.error().Text();
  ASSERT_NE(*first, nullptr);
  auto second = AcquireInstanceLock(host);
  ASSERT_TRUE(second.has_value()) << second.error().Text();
  EXPECT_EQ(*second, nullptr) << "another vexo holds it";
  first->reset();
  auto third = AcquireInstanceLock(host);
  ASSERT_TRUE(third.has_value()) << third.error().Text();
  EXPECT_NE(*third, nullptr) << "free again once the first is gone";
}

}  // namespace
}  // namespace instance
