// The shell's widgets need the program's application object for the whole run.
#include <gtest/gtest.h>

#include "shell/vlm_application.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Listing the tests (as the build does to register them) needs no window system.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  TVlmApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
