// Network-adjusted time.
//
// Peers report their clocks in the version handshake; the peer-to-peer code
// hands each accepted peer's offset (its time minus ours, in seconds) to
// AddTimeData. One sample is kept per peer address (at most 200), and while
// the median of the samples (our own clock counting as a 0 sample) lies
// within -maxtimeadjustment (default 4200 s) it becomes the offset that
// GetAdjustedTime adds to the local clock. When the median is out of bounds
// and no peer's clock is within 5 minutes of ours, the user is warned once
// per process to check the computer's clock.
//
// All state is process-wide under one mutex. The warning and the message box
// are raised after that mutex is released, so message-box receivers may call
// back into these functions. Any thread.
#ifndef KORVANE_TIMEDATA_H
#define KORVANE_TIMEDATA_H

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <memory>
#include <optional>
#include <typeindex>
#include <vector>

inline constexpr int64_t DEFAULT_MAX_TIME_ADJUSTMENT = 70 * 60;

/** The median of the last N samples. */
template <typename T>
class CMedianFilter
{
private:
    std::vector<T> vValues;
    std::vector<T> vSorted;
    unsigned int nSize;

public:
    CMedianFilter(unsigned int size, T initial_value) : nSize(size)
    {
        vValues.reserve(size);
        vValues.push_back(initial_value);
        vSorted = vValues;
    }

    void input(T value)
    {
        if (vValues.size() == nSize) vValues.erase(vValues.begin());
        vValues.push_back(value);
        vSorted = vValues;
        std::sort(vSorted.begin(), vSorted.end());
    }

    /** The middle sample, or for an even count the mean of the two middle
     *  ones truncated toward zero. */
    T median() const
    {
        const size_t vSortedSize = vSorted.size();
        assert(vSortedSize > 0 && "vSortedSize > 0");
        if (vSortedSize & 1) return vSorted[vSortedSize / 2];
        return (vSorted[vSortedSize / 2 - 1] + vSorted[vSortedSize / 2]) / 2;
    }

    int size() const { return static_cast<int>(vValues.size()); }
    std::vector<T> sorted() const { return vSorted; }
};

/** A time-sample source of any strictly ordered address type, type-erased so
 *  that one set can hold it. Sources of different types never compare
 *  equal. */
class TimeSourceKey
{
public:
    virtual ~TimeSourceKey() = default;
    virtual std::type_index Type() const = 0;
    /** Only called with a key of the same Type(). */
    virtual bool LessSameType(const TimeSourceKey& other) const = 0;

    bool operator<(const TimeSourceKey& other) const
    {
        if (Type() != other.Type()) return Type() < other.Type();
        return LessSameType(other);
    }
};

template <typename Addr>
class TypedTimeSourceKey final : public TimeSourceKey
{
public:
    explicit TypedTimeSourceKey(const Addr& addr) : m_addr(addr) {}
    std::type_index Type() const override { return typeid(Addr); }
    bool LessSameType(const TimeSourceKey& other) const override
    {
        return m_addr < static_cast<const TypedTimeSourceKey&>(other).m_addr;
    }

private:
    Addr m_addr;
};

/** Adds one sample from source; a source that gave one before, or any
 *  source beyond the first 200, is ignored. */
void AddTimeSample(std::unique_ptr<TimeSourceKey> source, int64_t nOffsetSample);

/** AddTimeData for a peer address of any type with a strict weak order
 *  (operator<), such as CNetAddr. */
template <typename Addr>
void AddTimeData(const Addr& ip, int64_t nOffsetSample)
{
    AddTimeSample(std::make_unique<TypedTimeSourceKey<Addr>>(ip), nOffsetSample);
}

/** The bound on the applied offset, -maxtimeadjustment in seconds; start-up
 *  sets it from the option (default DEFAULT_MAX_TIME_ADJUSTMENT). A
 *  negative value counts as 0. */
void SetMaxTimeAdjustment(int64_t seconds);

/** The applied offset in seconds. */
int64_t GetTimeOffset();
/** GetTimeSeconds() (mockable) plus the offset. */
int64_t GetAdjustedTime();
/** The raw median of the samples, or nothing with fewer than 5 of them. */
std::optional<int64_t> GetMedianTimeOffset();
/** Back to the start state: no sources, no offset, warning not shown. */
void ResetTimeData();

#endif // KORVANE_TIMEDATA_H
