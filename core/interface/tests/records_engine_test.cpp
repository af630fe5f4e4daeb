// Every type of engine.def crosses between the two sides unchanged.
#include "core/interface/tests/records_roundtrip.h"

TEST(Records, EngineTypesRoundTripAcrossTheSides) {
    int types = 0;
#include "core/interface/records/engine.def"
    EXPECT_EQ(types, 34);
}
