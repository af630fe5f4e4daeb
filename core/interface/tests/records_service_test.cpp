// Every type of service.def crosses between the two sides unchanged.
#include "core/interface/tests/records_roundtrip.h"

TEST(Records, ServiceTypesRoundTripAcrossTheSides) {
    int types = 0;
#include "core/interface/records/service.def"
    EXPECT_EQ(types, 25);
}
