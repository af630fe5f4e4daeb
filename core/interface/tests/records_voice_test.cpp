// Every type of voice.def crosses between the two sides unchanged.
#include "core/interface/tests/records_roundtrip.h"

TEST(Records, VoiceTypesRoundTripAcrossTheSides) {
    int types = 0;
#include "core/interface/records/voice.def"
    EXPECT_EQ(types, 15);
}
