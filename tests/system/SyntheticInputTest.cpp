// The ledger of the client's own injected input.

#include <gtest/gtest.h>

#include "platform/system/SyntheticInput.h"

namespace {

class SyntheticInputTest : public testing::Test
{
protected:
    void SetUp() override { ClearSyntheticInput(); }
    void TearDown() override { ClearSyntheticInput(); }
};

TEST_F(SyntheticInputTest, AnEventNotedWithTheMarkerIsTakenOnce)
{
    NoteSyntheticInput(SyntheticKind::KeyDown, 96, kSyntheticInputMarker);
    EXPECT_FALSE(TakeSyntheticInput(SyntheticKind::KeyUp, 96));
    EXPECT_FALSE(TakeSyntheticInput(SyntheticKind::KeyDown, 95));
    EXPECT_TRUE(TakeSyntheticInput(SyntheticKind::KeyDown, 96));
    EXPECT_FALSE(TakeSyntheticInput(SyntheticKind::KeyDown, 96));
}

TEST_F(SyntheticInputTest, EachNoteCountsOnce)
{
    NoteSyntheticInput(SyntheticKind::ButtonDown, 1, kSyntheticInputMarker);
    NoteSyntheticInput(SyntheticKind::ButtonDown, 1, kSyntheticInputMarker);
    EXPECT_TRUE(TakeSyntheticInput(SyntheticKind::ButtonDown, 1));
    EXPECT_TRUE(TakeSyntheticInput(SyntheticKind::ButtonDown, 1));
    EXPECT_FALSE(TakeSyntheticInput(SyntheticKind::ButtonDown, 1));
}

TEST_F(SyntheticInputTest, AnEventWithoutTheMarkerIsNotNoted)
{
    NoteSyntheticInput(SyntheticKind::KeyDown, 96, 0);
    NoteSyntheticInput(SyntheticKind::KeyDown, 96, kSyntheticInputMarker + 1);
    EXPECT_FALSE(TakeSyntheticInput(SyntheticKind::KeyDown, 96));
}

} // namespace
