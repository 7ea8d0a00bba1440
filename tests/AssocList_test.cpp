/*
 * Tests the sorted association lists. TAssocList keeps each value paired with its key in comparer
 * order, TAssocObjectList owns its values through unique_ptr, and TLockableAssocList adds a
 * re-entrant lock that works by hand or through standard guards. The tests check lookup on both
 * sides of the scan/bisect boundary, the capacity growth sequence, index checks, the order of
 * notifications, when owned values die, the default comparers and locking across threads.
 * TTracked's shared Alive set, emptied before each fixture test, shows which owned values still
 * exist.
 */
#include "AssocList.h"

#include "Common.Debug.h"
#include "IPUtil.Cross.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using TIntList = TAssocList<int, int>;

// Copies the keys in stored order so a whole sequence can be compared with EXPECT_EQ.
std::vector<int> KeysOf(const TIntList& list)
{
    return {list.Keys().begin(), list.Keys().end()};
}

std::vector<int> ValuesOf(const TIntList& list)
{
    return {list.Values().begin(), list.Values().end()};
}

// Records what a list did with its values.
struct TEventLog
{
    std::vector<std::string> Lines;
    // Generic over list and value type, so one log serves any list through std::ref; any action
    // other than cnAdded or cnRemoved is logged as "extracted".
    template <typename L, typename V>
    void operator()(L&, const V& item, TCollectionNotification action)
    {
        Lines.push_back((action == cnAdded ? "added " : action == cnRemoved ? "removed " : "extracted ")
                        + std::to_string(item));
    }
};

// An object whose life the test can see.
struct TTracked
{
    // Inline static, so one set is shared by every test; the fixture clears it so ids from an
    // earlier test do not count.
    static inline std::set<int> Alive;
    int Id;
    explicit TTracked(int id) : Id(id) { Alive.insert(id); }
    ~TTracked() { Alive.erase(Id); }
};

class AssocObjectListTest : public testing::Test
{
protected:
    void SetUp() override { TTracked::Alive.clear(); }
};

} // namespace

TEST(AssocList, AddKeepsKeysSortedAndRejectsDuplicates)
{
    TIntList list;
    list.Add(5, 50);
    list.Add(1, 10);
    list.Add(3, 30);
    // Keys inserted as 5, 1, 3 come back as 1, 3, 5, and each value moves with its key.
    EXPECT_EQ(KeysOf(list), (std::vector<int>{1, 3, 5}));
    EXPECT_EQ(ValuesOf(list), (std::vector<int>{10, 30, 50}));

    try {
        // The duplicate raises EListError, and the checks after it show both arrays unchanged.
        list.Add(3, 99);
        FAIL() << "no exception";
    } catch (const EListError& e) {
        EXPECT_STREQ(e.what(), "Duplicates not allowed");
    }
    EXPECT_EQ(KeysOf(list), (std::vector<int>{1, 3, 5}));
    EXPECT_EQ(ValuesOf(list), (std::vector<int>{10, 30, 50}));

    list.Add(-7, -70);   // signed order
    list.Add(6, 60);
    EXPECT_EQ(KeysOf(list), (std::vector<int>{-7, 1, 3, 5, 6}));
    EXPECT_EQ(list.GetItem(6), 60);
    EXPECT_EQ(list.GetItem(4), 0);   // absent: the default value
}

TEST(AssocList, LinearAndBinarySearchAgree)
{
    // five entries or fewer are scanned, more are bisected: check every key and
    // every gap on both sides of that boundary
    for (int n = 0; n <= 9; ++n) {
        SCOPED_TRACE("entries: " + std::to_string(n));
        TIntList list;
        // Descending insertion puts each new key at the front, so entry i holds key 2*i+2 and
        // value i: keys 2, 4, ..., 2n.
        for (int i = n - 1; i >= 0; --i)
            list.Add(2 * i + 2, i);
        for (int k = 0; k <= 2 * n + 3; ++k) {
            SCOPED_TRACE("key: " + std::to_string(k));
            // Only even keys from 2 to 2n are present, at index k/2-1; 0, the odd keys and keys
            // past 2n probe every gap and both ends. For example, with n=3, k=4 expects 1 and k=7
            // expects -1. GetItem alone cannot tell key 2 (value 0) from an absent key, so IndexOf
            // is checked too.
            const int expected = (k % 2 == 0 && k >= 2 && k <= 2 * n) ? k / 2 - 1 : -1;
            EXPECT_EQ(list.IndexOf(k), expected);
            EXPECT_EQ(list.GetItem(k), expected >= 0 ? expected : 0);
        }
    }
}

TEST(AssocList, CapacityGrowsByTheRule)
{
    TIntList list;
    EXPECT_EQ(list.Capacity(), 0);
    std::vector<int> seen;
    // Records each distinct capacity as 120 keys are added one at a time.
    for (int i = 0; i < 120; ++i) {
        list.Add(i, i);
        if (seen.empty() || seen.back() != list.Capacity())
            seen.push_back(list.Capacity());
    }
    // The sequence fits this rule: grow by 4 while capacity is at most 8, by 16 up to 64, then by
    // a quarter rounded down (76+19=95, 95+23=118, 118+29=147).
    EXPECT_EQ(seen, (std::vector<int>{4, 8, 12, 28, 44, 60, 76, 95, 118, 147}));

    list.SetCapacity(10);   // below Count: ignored
    EXPECT_EQ(list.Capacity(), 147);
    // TrimToSize shrinks capacity to Count, 120, and Clear keeps that storage.
    list.TrimToSize();
    EXPECT_EQ(list.Capacity(), 120);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Capacity(), 120);

    // The constructor argument presets the capacity.
    TIntList preset(7);
    EXPECT_EQ(preset.Capacity(), 7);
    for (int i = 0; i < 8; ++i)
        preset.Add(i, i);
    EXPECT_EQ(preset.Capacity(), 11);   // 7 is not above 8: grows by 4
}

TEST(AssocList, RemoveAtChecksTheIndex)
{
    TIntList list;
    list.Add(1, 10);
    // Count itself, a negative index and one far past Count are each refused, and the single entry
    // stays.
    for (int bad : {1, -1, 5}) {
        SCOPED_TRACE(bad);
        try {
            list.RemoveAt(bad);
            FAIL() << "no exception";
        } catch (const EArgumentOutOfRangeException& e) {
            EXPECT_STREQ(e.what(), "Argument out of range");
        }
        EXPECT_EQ(list.Count(), 1);
    }
    list.RemoveAt(0);
    EXPECT_EQ(list.Count(), 0);
    // On an empty list every index is out of range.
    EXPECT_THROW(list.RemoveAt(0), EArgumentOutOfRangeException);

    for (int k : {4, 2, 8, 6})
        list.Add(k, k * 10);
    list.Remove(5);   // absent: nothing
    list.Remove(4);
    EXPECT_EQ(KeysOf(list), (std::vector<int>{2, 6, 8}));
    EXPECT_EQ(ValuesOf(list), (std::vector<int>{20, 60, 80}));
    list.RemoveAt(2);
    EXPECT_EQ(KeysOf(list), (std::vector<int>{2, 6}));
    list.Add(7, 70);   // the slot freed at the end is reused
    EXPECT_EQ(KeysOf(list), (std::vector<int>{2, 6, 7}));
    EXPECT_EQ(ValuesOf(list), (std::vector<int>{20, 60, 70}));
}

TEST(AssocList, Notifications)
{
    TEventLog log;
    {
        TIntList list;
        list.SetOnNotify(std::ref(log));
        list.Add(2, 20);
        list.SetItem(1, 10);   // new key: inserted in order, no notification
        list.SetItem(3, 30);
        EXPECT_TRUE(log.Lines.empty());
        EXPECT_EQ(KeysOf(list), (std::vector<int>{1, 2, 3}));

        // Replacing the value of an existing key notifies the old value as removed before the new
        // one as added.
        list.SetItem(2, 21);
        EXPECT_EQ(log.Lines, (std::vector<std::string>{"removed 20", "added 21"}));
        EXPECT_EQ(list.GetItem(2), 21);

        log.Lines.clear();
        list.Remove(1);
        list.Add(4, 40);
        list.Add(5, 50);
        // Adds of new keys never notify, so the removal of key 1 is the only line.
        EXPECT_EQ(log.Lines, (std::vector<std::string>{"removed 10"}));

        log.Lines.clear();
        list.RemoveAt(0);
        list.Clear();   // last entry first
        // With key 1 gone, RemoveAt(0) removes key 2 (value 21); Clear then removes keys 5, 4 and
        // 3.
        EXPECT_EQ(log.Lines, (std::vector<std::string>{"removed 21", "removed 50", "removed 40", "removed 30"}));

        log.Lines.clear();
        list.Add(9, 90);
        list.Add(8, 80);
    }
    // destruction notifies every value as removed
    EXPECT_EQ(log.Lines, (std::vector<std::string>{"removed 90", "removed 80"}));
}

TEST_F(AssocObjectListTest, OwnsItsValues)
{
    std::vector<std::string> events;
    {
        TAssocObjectList<int, TTracked> list;
        // The handler marks a value "(dead)" if it is no longer in Alive when notified.
        list.SetOnNotify([&](auto&, const std::unique_ptr<TTracked>& item, TCollectionNotification action) {
            // the value is still alive while its removal is notified
            events.push_back((action == cnRemoved ? "removed " : "added ") + std::to_string(item->Id)
                             + (TTracked::Alive.count(item->Id) ? "" : " (dead)"));
        });
        for (int i = 1; i <= 4; ++i)
            list.Add(i, std::make_unique<TTracked>(i));
        EXPECT_EQ(TTracked::Alive, (std::set<int>{1, 2, 3, 4}));
        EXPECT_EQ(list.GetItem(3)->Id, 3);
        EXPECT_EQ(list.GetItem(7), nullptr);

        // Replacing the object under key 2 destroys the old object, so Alive loses 2 and gains 20.
        list.SetItem(2, std::make_unique<TTracked>(20));
        EXPECT_EQ(TTracked::Alive, (std::set<int>{1, 20, 3, 4}));

        list.Remove(1);
        list.RemoveAt(0);   // key 2
        EXPECT_EQ(TTracked::Alive, (std::set<int>{3, 4}));
        EXPECT_EQ(list.GetItem(3)->Id, 3);

        EXPECT_THROW(list.Add(3, std::make_unique<TTracked>(30)), EListError);
        EXPECT_EQ(TTracked::Alive, (std::set<int>{3, 4}));   // the rejected one is not kept

        list.Clear();
        EXPECT_TRUE(TTracked::Alive.empty());
        // No line says "(dead)", so each value is notified before it is freed; Clear removes 4
        // before 3.
        EXPECT_EQ(events, (std::vector<std::string>{"removed 2", "added 20", "removed 1", "removed 20",
                                                    "removed 4", "removed 3"}));
        events.clear();
        list.Add(5, std::make_unique<TTracked>(5));
    }
    // Destroying the list notifies and frees the object that was left.
    EXPECT_EQ(events, (std::vector<std::string>{"removed 5"}));
    EXPECT_TRUE(TTracked::Alive.empty());
}

TEST_F(AssocObjectListTest, SettingTheObjectItAlreadyHoldsKeepsIt)
{
    TAssocObjectList<int, TTracked> list;
    int notified = 0;
    list.SetOnNotify([&](auto&, const auto&, TCollectionNotification) { ++notified; });
    list.Add(1, std::make_unique<TTracked>(1));
    TTracked* held = list.GetItem(1);
    // A second unique_ptr wraps the very object key 1 already holds; the list keeps it in place,
    // does not destroy it and sends no notification.
    list.SetItem(1, std::unique_ptr<TTracked>(held));
    EXPECT_EQ(list.GetItem(1), held);
    EXPECT_EQ(TTracked::Alive, (std::set<int>{1}));
    EXPECT_EQ(held->Id, 1);   // still readable (the sanitizer build checks this)
    EXPECT_EQ(notified, 0);
}

TEST_F(AssocObjectListTest, BorrowingListFreesNothing)
{
    TTracked a(1), b(2);
    {
        // A list of raw pointers only borrows: SetItem, Clear and destruction leave a and b alive.
        TAssocList<int, TTracked*> list;
        list.Add(1, &a);
        list.SetItem(1, &b);
        list.Add(2, &a);
        list.Clear();
        list.Add(3, &b);
    }
    EXPECT_EQ(TTracked::Alive, (std::set<int>{1, 2}));
}

TEST(AssocList, DefaultComparers)
{
    // unsigned keys: IPv4 addresses in network order sort by their storage value
    TLockableAssocList<std::uint32_t, THWAddr> scan;
    const std::uint32_t a = StrToIPv4("10.0.0.2");
    const std::uint32_t b = StrToIPv4("10.0.1.1");
    const std::uint32_t c = StrToIPv4("255.0.0.1");
    for (std::uint32_t key : {c, b, a})
        scan.Add(key, THWAddr::Zero);
    EXPECT_EQ(scan.Keys()[0], c);   // little-endian storage: last octet first
    EXPECT_EQ(scan.Keys()[1], b);
    EXPECT_EQ(scan.Keys()[2], a);
    EXPECT_EQ(scan.GetItem(StrToIPv4("10.9.9.9")), THWAddr::Zero);
    scan.SetItem(a, THWAddr::Broadcast);
    EXPECT_EQ(scan.GetItem(a), THWAddr::Broadcast);

    // a record key compares byte by byte, first differing byte unsigned
    struct TRecordKey
    {
        std::uint8_t Guid[16];
        std::int32_t Index;
    };
    // TRecordKey has no comparison of its own, so it is compared as raw bytes.
    const TDefaultComparer<TRecordKey> compare;
    TRecordKey one{{}, 1};
    TRecordKey big{{}, 256};
    // An Index of -1 stores all 0xFF bytes, so it ranks above 1 in either byte order.
    TRecordKey high{{}, -1};
    EXPECT_EQ(compare(one, one), 0);
    // How 256 and 1 compare depends on the machine's byte order, so the result is checked against
    // memcmp.
    EXPECT_EQ(compare(big, one) < 0, std::memcmp(&big, &one, sizeof one) < 0);
    EXPECT_GT(compare(high, one), 0);
    EXPECT_LT(compare(one, high), 0);
    // The first Guid byte now decides, compared unsigned: 0x80 ranks above 0x7F.
    high.Guid[0] = 0x80;
    one.Guid[0] = 0x7F;
    EXPECT_GT(compare(high, one), 0);
    EXPECT_LT(compare(one, high), 0);

    TAssocList<TIPAddr, int> byAddr;   // no byte form: falls back to operator<
    byAddr.Add(TIPAddr("::1"), 3);
    byAddr.Add(TIPAddr("10.0.0.10"), 2);
    byAddr.Add(TIPAddr("10.0.0.9"), 1);
    EXPECT_EQ(byAddr.Values()[0], 1);
    EXPECT_EQ(byAddr.Values()[2], 3);
    EXPECT_EQ(byAddr.IndexOf(TIPAddr("10.0.0.10")), 1);
}

TEST(AssocList, FillsASlash16ScanList)
{
    TLockableAssocList<std::uint32_t, THWAddr> scan;
    std::uint32_t lo = 0, hi = 0;
    ASSERT_TRUE(GetHiLoFromAddrMask(StrToIPv4("172.16.5.5"), StrToIPv4("255.255.0.0"), lo, hi));
    // SwapLong turns the range into counting order and each key is swapped back. Breaking after
    // adding hi includes hi itself without needing a value one past it.
    for (std::uint32_t a = SwapLong(lo);; ++a) {
        scan.Add(SwapLong(a), THWAddr::Zero);
        if (a == SwapLong(hi))
            break;
    }
    // A /16 holds 2^16 = 65536 addresses.
    EXPECT_EQ(scan.Count(), 65536);
    for (int i = 1; i < scan.Count(); ++i)
        ASSERT_LT(scan.Keys()[i - 1], scan.Keys()[i]);
    EXPECT_EQ(scan.IndexOf(StrToIPv4("172.16.255.255")) >= 0, true);
    EXPECT_EQ(scan.IndexOf(StrToIPv4("172.17.0.0")), -1);
}

TEST(LockableAssocList, LockSerialisesWriters)
{
    TLockableAssocList<int, int> list;
    for (int k = 0; k < 4; ++k)
        list.Add(k, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Half the writers lock by hand, the others through the standard guards.
        threads.emplace_back([&list, t] {
            for (int i = 0; i < 2000; ++i) {
                if (t % 2 == 0) {
                    list.Lock();
                    list.Lock();   // re-entrant
                    // A read-modify-write that loses increments unless the lock keeps the writers
                    // apart.
                    list.SetItem(i % 4, list.GetItem(i % 4) + 1);
                    list.Unlock();
                    list.Unlock();
                } else {
                    // The list meets the standard lock requirements, so lock_guard and unique_lock
                    // take it directly; the second guard nests inside the first.
                    std::lock_guard guard(list);
                    std::unique_lock again(list);   // re-entrant
                    list.SetItem(i % 4, list.GetItem(i % 4) + 1);
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // Four threads each add 1 two thousand times: 8000 in all.
    EXPECT_EQ(list.GetItem(0) + list.GetItem(1) + list.GetItem(2) + list.GetItem(3), 8000);
}

TEST(LockableAssocList, DestroyedWhileLockedReportsInsteadOfThrowing)
{
    // A snapshot of the debug messages, so only messages written later are inspected.
    const std::string before = DebugFile().GetMessages();
    {
        auto list = std::make_unique<TLockableAssocList<int, int>>();
        list->Add(1, 1);
        list->Lock();
        list->Lock();
        // Destroying the list while it is still locked twice must not throw; an assertion failure
        // is written to the debug file instead.
        EXPECT_NO_THROW(list.reset());
    }
    const std::string after = DebugFile().GetMessages();
    ASSERT_GT(after.size(), before.size());
    // Only the text after the snapshot is searched for the AssocList assertion message.
    EXPECT_NE(after.substr(before.size()).find("Assertion failure (AssocList, line 208)"), std::string::npos);

    // a lock held by another thread is waited for, not freed under it
    auto list = std::make_unique<TLockableAssocList<int, int>>();
    std::atomic<bool> locked{false};
    std::atomic<bool> released{false};
    TLockableAssocList<int, int>* shared = list.get();
    // The holder locks, signals, keeps the lock for 100 ms, and sets released just before it
    // unlocks.
    std::thread holder([&] {
        shared->Lock();
        locked = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        released = true;
        shared->Unlock();
    });
    while (!locked)
        std::this_thread::yield();
    // reset has to wait for the holder's Unlock, so released is already true when it returns.
    list.reset();
    EXPECT_TRUE(released);
    holder.join();
}
