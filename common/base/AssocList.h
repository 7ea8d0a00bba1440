#pragma once
// A small ordered dictionary with index access: keys ascending in one array,
// values at the same positions in a parallel one. Look-ups are binary searches,
// inserts and removals shift the array tails, duplicate keys are rejected.

#include "Common.Exceptions.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

class EListError : public Exception
{
public:
    using Exception::Exception;
};

class EArgumentOutOfRangeException : public Exception
{
public:
    using Exception::Exception;
};

enum TCollectionNotification : std::uint8_t { cnAdded, cnRemoved, cnExtracted };

// Numbers in numeric order; plain records byte by byte, the first differing byte
// (unsigned) deciding; anything else by its operator<.
template <typename K>
struct TDefaultComparer
{
    int operator()(const K& left, const K& right) const
    {
        if constexpr (std::is_arithmetic_v<K> || std::is_enum_v<K>) {
            return left < right ? -1 : (right < left ? 1 : 0);
        } else if constexpr (std::is_trivially_copyable_v<K> && std::has_unique_object_representations_v<K>) {
            const int c = std::memcmp(&left, &right, sizeof(K));
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        } else {
            return left < right ? -1 : (right < left ? 1 : 0);
        }
    }
};

namespace AssocListDetail {

template <typename V>
struct TIsUniquePtr : std::false_type {};
template <typename T, typename D>
struct TIsUniquePtr<std::unique_ptr<T, D>> : std::true_type {};

// Writes the assertion of a lockable list destroyed while locked to the debug
// log: a destructor must not throw.
void ReportLockedOnDestroy() noexcept;

} // namespace AssocListDetail

template <typename K, typename V, typename TComparer = TDefaultComparer<K>>
class TAssocList
{
public:
    using TKeyList = std::vector<K>;
    using TValueList = std::vector<V>;
    using TNotifyEvent = std::function<void(TAssocList& sender, const V& item, TCollectionNotification action)>;

    explicit TAssocList(int initialCapacity = 0)
    {
        if (initialCapacity > 0)
            SetCapacity(initialCapacity);
    }
    // Every value is notified as removed.
    virtual ~TAssocList() { ClearNoThrow(); }
    TAssocList(const TAssocList&) = delete;
    TAssocList& operator=(const TAssocList&) = delete;

    int Count() const noexcept { return FCount; }
    int Capacity() const noexcept { return FCapacity; }
    // Only the first Count() entries; keys ascending, values at the same positions.
    std::span<const K> Keys() const noexcept { return {FKeys.data(), static_cast<std::size_t>(FCount)}; }
    std::span<V> Values() noexcept { return {FValues.data(), static_cast<std::size_t>(FCount)}; }
    std::span<const V> Values() const noexcept { return {FValues.data(), static_cast<std::size_t>(FCount)}; }

    void SetOnNotify(TNotifyEvent onNotify) { FOnNotify = std::move(onNotify); }
    const TNotifyEvent& GetOnNotify() const noexcept { return FOnNotify; }

    // -1 when absent.
    int IndexOf(const K& key) const
    {
        if (FCount > 5) {
            int lo = 0;
            int hi = FCount - 1;
            while (lo <= hi) {
                const int mid = (lo + hi) / 2;
                const int c = FComparer(key, FKeys[mid]);
                if (c > 0)
                    lo = mid + 1;
                else if (c < 0)
                    hi = mid - 1;
                else
                    return mid;
            }
            return -1;
        }
        for (int i = 0; i < FCount; ++i) {
            if (FComparer(key, FKeys[i]) == 0)
                return i;
        }
        return -1;
    }

    // The default value of V when the key is absent.
    V GetItem(const K& key) const
    {
        const int i = IndexOf(key);
        return i >= 0 ? FValues[i] : V{};
    }

    // Replaces an existing key's value (notified as removed, then the new one as
    // added) or inserts a new entry without notification.
    void SetItem(const K& key, V value)
    {
        const int i = SearchFirstGreaterOrEqual(key);
        if (i < FCount && FComparer(FKeys[i], key) == 0) {
            if constexpr (AssocListDetail::TIsUniquePtr<V>::value) {
                // The object the entry already owns came in a second time: keep
                // it and give up the duplicate ownership instead of freeing it.
                if (value.get() == FValues[i].get()) {
                    (void)value.release();
                    return;
                }
            }
            Notify(FValues[i], cnRemoved);
            FValues[i] = std::move(value);
            Notify(FValues[i], cnAdded);
            return;
        }
        InsertAt(i, key, std::move(value));
    }

    // EListError "Duplicates not allowed" when the key is present; the list is
    // then unchanged. No notification.
    void Add(const K& key, V value)
    {
        const int i = SearchFirstGreaterOrEqual(key);
        if (i < FCount && FComparer(FKeys[i], key) == 0)
            throw EListError("Duplicates not allowed");
        InsertAt(i, key, std::move(value));
    }

    void Remove(const K& key)
    {
        const int i = IndexOf(key);
        if (i >= 0)
            RemoveAt(i);
    }

    void RemoveAt(int index)
    {
        if (index < 0 || index >= FCount)
            throw EArgumentOutOfRangeException("Argument out of range");
        Notify(FValues[index], cnRemoved);
        --FCount;
        std::move(FKeys.begin() + index + 1, FKeys.begin() + FCount + 1, FKeys.begin() + index);
        std::move(FValues.begin() + index + 1, FValues.begin() + FCount + 1, FValues.begin() + index);
    }

    // Last entry first; the capacity stays.
    void Clear()
    {
        while (FCount > 0) {
            Notify(FValues[FCount - 1], cnRemoved);
            --FCount;
        }
    }

    void TrimToSize()
    {
        if (FCount < FCapacity)
            SetCapacity(FCount);
    }

    // Ignored when n equals the capacity or is below Count().
    void SetCapacity(int n)
    {
        if (n == FCapacity || n < FCount)
            return;
        FKeys.resize(static_cast<std::size_t>(n));
        FValues.resize(static_cast<std::size_t>(n));
        FCapacity = n;
    }

protected:
    // Called with the entry's own slot, so an owning list can free it there.
    virtual void Notify(V& item, TCollectionNotification action)
    {
        if (FOnNotify)
            FOnNotify(*this, item, action);
    }

    // Destructors of derived lists clear first, so their own Notify still runs.
    void ClearNoThrow() noexcept
    {
        try {
            Clear();
        } catch (...) {
            // A notification handler failed during destruction; the values
            // are released with the arrays regardless.
        }
    }

private:
    // The first index whose key is not less than key, or Count().
    int SearchFirstGreaterOrEqual(const K& key) const
    {
        int result = FCount;
        int lo = 0;
        int hi = FCount - 1;
        while (lo <= hi) {
            const int mid = (lo + hi) / 2;
            if (FComparer(key, FKeys[mid]) > 0) {
                lo = mid + 1;
            } else {
                result = mid;
                hi = mid - 1;
            }
        }
        return result;
    }

    void Grow()
    {
        int delta = 4;
        if (FCapacity > 64)
            delta = FCapacity / 4;
        else if (FCapacity > 8)
            delta = 16;
        SetCapacity(FCapacity + delta);
    }

    void InsertAt(int i, const K& key, V&& value)
    {
        if (FCount >= FCapacity)
            Grow();
        if (i < FCount) {
            std::move_backward(FKeys.begin() + i, FKeys.begin() + FCount, FKeys.begin() + FCount + 1);
            std::move_backward(FValues.begin() + i, FValues.begin() + FCount, FValues.begin() + FCount + 1);
        }
        FKeys[i] = key;
        FValues[i] = std::move(value);
        ++FCount;
    }

    TComparer FComparer{};
    TNotifyEvent FOnNotify;
    int FCapacity = 0;
    TKeyList FKeys;
    TValueList FValues;
    int FCount = 0;
};

// Owns its values: a value is freed when it is removed, cleared, replaced by
// SetItem, or when the list is destroyed (after its removal notification).
template <typename K, typename T, typename TComparer = TDefaultComparer<K>>
class TAssocObjectList : public TAssocList<K, std::unique_ptr<T>, TComparer>
{
    using TBase = TAssocList<K, std::unique_ptr<T>, TComparer>;

public:
    using TBase::TBase;
    ~TAssocObjectList() override { this->ClearNoThrow(); }

    // Borrowed; nullptr when the key is absent.
    T* GetItem(const K& key)
    {
        const int i = this->IndexOf(key);
        return i >= 0 ? this->Values()[static_cast<std::size_t>(i)].get() : nullptr;
    }
    const T* GetItem(const K& key) const
    {
        const int i = this->IndexOf(key);
        return i >= 0 ? this->Values()[static_cast<std::size_t>(i)].get() : nullptr;
    }

protected:
    void Notify(std::unique_ptr<T>& item, TCollectionNotification action) override
    {
        TBase::Notify(item, action);
        if (action == cnRemoved)
            item.reset();
    }
};

// Does not lock by itself: callers that share it between threads bracket every
// access with Lock and Unlock (re-entrant), or hold it with std::lock_guard or
// std::unique_lock, which use lock and unlock.
template <typename K, typename V, typename TComparer = TDefaultComparer<K>>
class TLockableAssocList : public TAssocList<K, V, TComparer>
{
    using TBase = TAssocList<K, V, TComparer>;

public:
    using TBase::TBase;

    // Destroyed while locked is a caller's fault: it is written to the debug
    // log, a lock this thread still holds is released, and a lock another
    // thread holds is waited for, so the lock is never freed while held.
    ~TLockableAssocList() override
    {
        if (FLockCount.load() != 0) {
            AssocListDetail::ReportLockedOnDestroy();
            if (FCriticalSection.try_lock()) {
                const int held = FLockCount.exchange(0);
                for (int i = 0; i < held; ++i)
                    FCriticalSection.unlock();
                FCriticalSection.unlock();
            } else {
                FCriticalSection.lock();
                FCriticalSection.unlock();
            }
        }
    }

    void Lock()
    {
        FCriticalSection.lock();
        ++FLockCount;
    }

    void Unlock()
    {
        --FLockCount;
        FCriticalSection.unlock();
    }

    void lock() { Lock(); }
    void unlock() { Unlock(); }

private:
    std::atomic<int> FLockCount{0};
    std::recursive_mutex FCriticalSection;
};
