#include "Common.Report.h"

#include <cmath>
#include <ctime>
#include <locale>
#include <iomanip>
#include <sstream>

std::string DateToShortStr(TDate value)
{
    // Day 25569 is 1970-01-01; dates are calendar days, so UTC avoids any zone shift.
    const double seconds = std::floor(value - 25569.0) * 86400.0;
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&t, &parts);
    std::ostringstream out;
    try {
        out.imbue(std::locale(""));
    } catch (const std::exception&) {
        // An unknown LANG leaves the classic locale in place.
    }
    out << std::put_time(&parts, "%x");
    return out.str();
}
