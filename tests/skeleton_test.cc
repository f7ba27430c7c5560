#include <gtest/gtest.h>

#include "telvora/metadata_store.h"

TEST(Skeleton, IndexesStartAbsent) { EXPECT_EQ(i18n::telvora::regionToMetadataMap, nullptr); }
