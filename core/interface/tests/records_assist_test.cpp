// Every type of assist.def crosses between the two sides unchanged.
#include "core/interface/tests/records_roundtrip.h"

TEST(Records, AssistTypesRoundTripAcrossTheSides) {
    int types = 0;
#include "core/interface/records/assist.def"
    EXPECT_EQ(types, 30);
}
