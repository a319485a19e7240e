/*
 * Checks address and handle lookups of loaded objects. An address inside this program resolves to
 * the main program file. A library loaded with dlopen is found while it is loaded and is no longer
 * found after dlclose.
 */
#include "platform/LoadedObjects.h"

#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {
int Here() { return 1; }
}  // namespace

// The list of objects is kept between lookups; an object the loader adds or removes meanwhile is
// found, and stops being found, at once.
TEST(LoadedObjects, LookupFollowsObjectsLoadedAndUnloaded) {
  const auto program = platform::LoadedObjectOfAddress(reinterpret_cast<std::uintptr_t>(&Here));
  ASSERT_TRUE(program);
  EXPECT_TRUE(program->isMainProgram);
  char self[PATH_MAX];
  // readlink does not terminate its buffer, so the length it returns bounds the string.
  const auto n = ::readlink("/proc/self/exe", self, sizeof self);
  ASSERT_GT(n, 0);
  EXPECT_EQ(program->fileName, std::string(self, static_cast<std::size_t>(n)));

  // Two rounds show that the kept list drops the library once it is unloaded and finds it again
  // when it is loaded anew.
  for (int round = 0; round < 2; ++round) {
    void *library = ::dlopen("libbz2.so.1.0", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    const auto address = reinterpret_cast<std::uintptr_t>(::dlsym(library, "BZ2_bzlibVersion"));
    ASSERT_NE(address, 0u);
    const auto object = platform::LoadedObjectOfAddress(address);
    ASSERT_TRUE(object) << round;
    EXPECT_NE(object->fileName.find("libbz2"), std::string::npos) << object->fileName;
    EXPECT_FALSE(object->isMainProgram);
    EXPECT_TRUE(platform::LoadedObjectOfHandle(object->handle));
    ASSERT_EQ(::dlclose(library), 0);
    EXPECT_FALSE(platform::LoadedObjectOfAddress(address)) << round;
    EXPECT_FALSE(platform::LoadedObjectOfHandle(object->handle)) << round;
  }
}
