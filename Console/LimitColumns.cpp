#include "LimitColumns.h"

#include "Common.Types.h"

void TLimitColumns::ParseCommandLine(const TCmdLineArgs& args)
{
    std::string value;
    if (!FindCmdLineValue(args, "column", value))
        return;
    // Same splitting as connection strings: an empty value gives no entries at all,
    // so "-column:" selects every column like a missing -column.
    for (const std::string& part : SplitDelimitedText(value, ','))
        Add(Trim(part));
}

int TLimitColumns::IndexOf(std::string_view title) const
{
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (SameText(FItems[i], title))
            return static_cast<int>(i);
    return -1;
}

bool TLimitColumns::FilterColumn(const std::string& title, int& position) const
{
    if (FItems.empty())
        return true;
    const int index = IndexOf(title);
    if (index < 0)
        return false;
    position = index;
    return true;
}
