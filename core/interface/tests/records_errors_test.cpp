// Every type of errors.def crosses between the two sides unchanged.
#include "core/interface/tests/records_roundtrip.h"

TEST(Records, ErrorsTypesRoundTripAcrossTheSides) {
    int types = 0;
#include "core/interface/records/errors.def"
    EXPECT_EQ(types, 7);
}
