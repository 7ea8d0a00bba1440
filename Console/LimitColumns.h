#pragma once
// The column titles given with -column, in the order given.

#include "Common.CmdLine.h"

#include <string>
#include <string_view>
#include <vector>

// Unsorted, duplicates allowed; look-ups ignore letter case. An empty list selects
// every column in its natural order.
class TLimitColumns
{
public:
    // Fills the list from -column: the value split at every ',' (a part in double
    // quotes may hold one), each part trimmed, empty parts kept (they match no column).
    // Without -column, or with an empty value, the list stays empty.
    void ParseCommandLine(const TCmdLineArgs& args);

    int Count() const noexcept { return static_cast<int>(FItems.size()); }
    const std::string& operator[](int index) const { return FItems.at(static_cast<std::size_t>(index)); }
    const std::vector<std::string>& Items() const noexcept { return FItems; }
    void Add(std::string title) { FItems.push_back(std::move(title)); }
    // Index of the first entry equal to title (letter case ignored), or -1.
    int IndexOf(std::string_view title) const;
    // The mapping tree's column callback. An empty list keeps every column at its
    // position; otherwise a listed title moves to its first entry's index and an
    // unlisted one is left out (false).
    bool FilterColumn(const std::string& title, int& position) const;

private:
    std::vector<std::string> FItems;
};
