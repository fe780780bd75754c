#include <gtest/gtest.h>

#include "package/kpk_format.h"

TEST(KpkFormat, Builds) { SUCCEED(); }
