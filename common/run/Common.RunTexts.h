#pragma once
// What both programs say when a device gave less than a run asked of it, and the
// switch host under which a run is recorded. The console makes the host names
// terminal-safe before it passes them; the desktop shows them as plain text.

#include <string>
#include <string_view>
#include <vector>

class TSNMPInfo;

// "No data from switch H: cause": the cause of the device's last failed request,
// or whenAnswered when it did answer (and still gave nothing).
std::string NoDataText(std::string_view role, std::string_view host, const TSNMPInfo& info,
                       std::string_view whenAnswered);
// "No data from switch H: cause": a switch that gave no port ends the run.
std::string SwitchNoDataText(std::string_view host, const TSNMPInfo& info);
// "Warning: no data from router R: cause": the switch's ports are still shown.
std::string RouterNoDataWarning(std::string_view host, const TSNMPInfo& info);
// "Error reading switch H: cause": an error raised inside the device's request
// (the cause is its message). It ends the console's run, and is the desktop run's error.
std::string ReadingErrorText(std::string_view role, std::string_view host, std::string_view cause);
// One "Warning: H stopped answering while reading T; ..." per walk the device
// broke off, in order: what was read is kept, but may be short.
std::vector<std::string> IncompleteWalkWarnings(std::string_view host, const TSNMPInfo& info);

// A switch host as history rows and port comment keys name it: ASCII letters in
// upper case, every other byte kept. Host names are ASCII (international names
// travel in their ASCII form), and the result is the same on every machine and
// thread, whatever the locale.
std::string UpperCaseHostName(std::string_view host);
