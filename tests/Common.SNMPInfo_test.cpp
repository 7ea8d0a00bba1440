/*
 * Tests the small value types behind the switch info. TNeighInfo keeps unique, non-empty lines and
 * compares them without regard to case. TSwitchInfoItem reads empty values when it has no facts
 * and shares one facts record between items. TRouterInfoList holds pairs of hardware and IP
 * address in the order they were added.
 */
#include "Common.SNMPInfo.h"

#include <gtest/gtest.h>

namespace {

TEST(NeighInfo, AddsUniqueNonEmptyLinesIgnoringCase)
{
    TNeighInfo info;
    EXPECT_EQ(info.ToString(), "");
    // Add returns the new line's index, or -1 when the line is empty or repeats an existing one in
    // another case; a refused line does not take an index, so "b" gets 2.
    EXPECT_EQ(info.Add("a"), 0);
    EXPECT_EQ(info.Add("Port Gi1/0/1"), 1);
    EXPECT_EQ(info.Add("PORT gi1/0/1"), -1);
    EXPECT_EQ(info.Add(""), -1);
    EXPECT_EQ(info.Add("b"), 2);
    EXPECT_EQ(info.ToString(), "a Port Gi1/0/1 b");
    // The look-up also ignores case.
    EXPECT_EQ(info.IndexOf("B"), 2);
    EXPECT_EQ(info.NeighborHW, THWAddr::Zero);
}

TEST(NeighInfo, SetTextSplitsOnlyAtLineBreaks)
{
    TNeighInfo info;
    info.Add("old");
    // SetText replaces every earlier line, and with no line break the whole text stays one line.
    info.SetText("sw1 Gi1/0/1 10.0.0.1");
    ASSERT_EQ(info.Count(), 1);
    EXPECT_EQ(info[0], "sw1 Gi1/0/1 10.0.0.1");
    // "A" repeats "a" apart from case, and the empty line between the two LFs is dropped, so three
    // lines remain out of five pieces.
    info.SetText("a\r\nb\n\nA\rc");
    EXPECT_EQ(info.Lines(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(SwitchInfoItem, ItemsWithoutFactsReadEmptyAndSharedFactsAreOneRecord)
{
    TSwitchInfoItem bare;
    EXPECT_EQ(bare.Duplex(), 0);
    EXPECT_TRUE(bare.VLANs().empty());
    EXPECT_TRUE(bare.TrunkVLANs().empty());
    EXPECT_EQ(bare.LLDP().Count(), 0);
    EXPECT_EQ(bare.CDP().Count(), 0);

    TSwitchInfoItem first;
    first.GetPortFacts().VLANs[10] = "data";
    TSwitchInfoItem second;
    // Assigning PortFacts makes both items share one record, so a change made through first is
    // read through second.
    second.PortFacts = first.PortFacts;
    first.GetPortFacts().Duplex = 3;
    EXPECT_EQ(second.Duplex(), 3);
    EXPECT_EQ(second.VLANs().at(10), "data");
}

TEST(RouterInfoList, AddsEachPairOnceInOrderOfAddition)
{
    const THWAddr mac(THWBytes{0, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E});
    const TIPAddr v4("192.168.1.10");
    const TIPAddr v6("fe80::1");
    TRouterInfoList list;
    list.AddIfNotExists(mac, v4);
    list.AddIfNotExists(mac, v6);
    list.AddIfNotExists(mac, TIPAddr("192.168.1.10"));
    // The zero MAC with an empty IP address is a pair like any other and is added.
    list.AddIfNotExists(THWAddr::Zero, TIPAddr());
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list[0].IPAddr, v4);
    EXPECT_EQ(list[1].IPAddr, v6);
    EXPECT_EQ(list[2].HWAddr, THWAddr::Zero);
    EXPECT_TRUE(list.Exists(mac, v6));
    EXPECT_FALSE(list.Exists(THWAddr::Broadcast, v4));
    // After Clear the old pair is gone, so adding it again is accepted.
    list.Clear();
    EXPECT_FALSE(list.Exists(mac, v4));
    list.AddIfNotExists(mac, v4);
    EXPECT_EQ(list.Count(), 1);
}

} // namespace
