/*
 * Builds the words a run shows when a device gave less than asked: no-data lines and warnings,
 * which take their cause from the device's last failure, the reading-error line, one warning per
 * broken-off walk, and the upper-cased switch host.
 */
#include "Common.RunTexts.h"

#include "Common.SNMPInfo.h"

namespace {

// opening + " from switch H: cause": the cause of the device's last failed request,
// or whenAnswered when it did answer.
std::string NoDataFrom(std::string_view opening, std::string_view role, std::string_view host,
                       const TSNMPInfo& info, std::string_view whenAnswered)
{
    // sfNone means the last request was answered, so the caller's phrase stands in; otherwise the
    // failure's own text is used, e.g. sfNoAnswer gives "no answer".
    const std::string cause =
        info.LastFailure == sfNone ? std::string(whenAnswered) : SNMPFailureText(info.LastFailure);
    return std::string(opening) + " from " + std::string(role) + " " + std::string(host) + ": " + cause;
}

} // namespace

std::string NoDataText(std::string_view role, std::string_view host, const TSNMPInfo& info,
                       std::string_view whenAnswered)
{
    return NoDataFrom("No data", role, host, info, whenAnswered);
}

std::string SwitchNoDataText(std::string_view host, const TSNMPInfo& info)
{
    // Host "sw1" that answered gives "No data from switch sw1: no ports found".
    return NoDataText("switch", host, info, "no ports found");
}

std::string RouterNoDataWarning(std::string_view host, const TSNMPInfo& info)
{
    return NoDataFrom("Warning: no data", "router", host, info, "no ARP entries");
}

std::string ReadingErrorText(std::string_view role, std::string_view host, std::string_view cause)
{
    return "Error reading " + std::string(role) + " " + std::string(host) + ": " + std::string(cause);
}

std::vector<std::string> IncompleteWalkWarnings(std::string_view host, const TSNMPInfo& info)
{
    std::vector<std::string> lines;
    // One line per entry, in the walks' order; an empty list gives no lines.
    for (const std::string& table : info.IncompleteWalks)
        lines.push_back("Warning: " + std::string(host) + " stopped answering while reading " + table +
                        "; the figures may be incomplete");
    return lines;
}

std::string UpperCaseHostName(std::string_view host)
{
    std::string result(host);
    // Only 'a' to 'z' shift, so other bytes pass unchanged and no locale is consulted: "sw-1.lan"
    // becomes "SW-1.LAN".
    for (char& c : result)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return result;
}
