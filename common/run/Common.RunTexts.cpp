#include "Common.RunTexts.h"

#include "Common.SNMPInfo.h"

std::string NoDataText(std::string_view role, std::string_view host, const TSNMPInfo& info,
                       std::string_view whenAnswered)
{
    const std::string cause =
        info.LastFailure == sfNone ? std::string(whenAnswered) : SNMPFailureText(info.LastFailure);
    return "no data from " + std::string(role) + " " + std::string(host) + ": " + cause;
}

std::string SwitchNoDataText(std::string_view host, const TSNMPInfo& info)
{
    std::string line = NoDataText("switch", host, info, "no ports found");
    line[0] = 'N';
    return line;
}

std::string RouterNoDataWarning(std::string_view host, const TSNMPInfo& info)
{
    return "Warning: " + NoDataText("router", host, info, "no ARP entries");
}

std::vector<std::string> IncompleteWalkWarnings(std::string_view host, const TSNMPInfo& info)
{
    std::vector<std::string> lines;
    for (const std::string& table : info.IncompleteWalks)
        lines.push_back("Warning: " + std::string(host) + " stopped answering while reading " + table +
                        "; the figures may be incomplete");
    return lines;
}

std::string UpperCaseHostName(std::string_view host)
{
    std::string result(host);
    for (char& c : result)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return result;
}
