#pragma once
// Desktop tests of the stored settings start from nothing.

#include "Common.MainData.h"
#include "Common.Report.CSV.h"
#include "Common.Reporting.h"
#include "IPUtil.Cross.h"

#include <filesystem>
#include <system_error>

namespace FuiTest {

// No settings folder, no devices, applications or comments, and the formats at
// their defaults.
inline void ClearStoredState()
{
    std::error_code ignored;
    std::filesystem::remove_all(GetSettingsFolder(), ignored);
    MainData().Devices.Clear();
    MainData().Apps.Clear();
    CommentList().Clear();
    MACFormat = 1;
    CSVDelimiter = 0;
    CSVEncoding = 0;
}

} // namespace FuiTest
