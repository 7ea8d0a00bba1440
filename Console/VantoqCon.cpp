// The command-line program: switch reading, usage text, the mapping run with its
// parallel requests, subnet scan and name resolution, printing and saving, and the
// one place where errors become a message on standard output and exit code 1.
#include "VantoqCon.h"

#include "Common.Debug.h"
#include "Common.Exceptions.h"
#include "Common.NetScan.h"
#include "Common.Reporting.h"
#include "Common.RunTexts.h"
#include "Common.SNMPInfo.h"
#include "Common.TaskPool.h"
#include "Common.Types.h"
#include "IPUtil.Cross.h"

#include <locale.h>
#include <wchar.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <iostream>
#include <mutex>
#include <map>
#include <string>
#include <utility>
#include <vector>

std::unique_ptr<TLimitColumns> LimitColumns;
bool ScanNet = false;
bool Resolve = false;
bool Verbose = false;
bool Neighbr = false;

std::unique_ptr<TMappingTree> MappingTree;
std::unique_ptr<TSNMPSwitchInfo> SwitchInfo;
std::unique_ptr<TSNMPRouterInfo> RouterInfo;

namespace {

constexpr char UnitName[] = "VantoqCon";

// A -scannet range may not list more addresses than the automatic list of the
// local networks does; a larger one counts as unreadable.
constexpr std::uint64_t MaxScanAddresses = 65536;

// The program's file name without its folder, lower-cased (ASCII letters only).
std::string ProgramName(const TCmdLineArgs& args)
{
    if (args.empty())
        return {};
    const std::string& path = args[0];
    const std::size_t slash = path.find_last_of('/');
    return LowerCase(slash == std::string::npos ? path : path.substr(slash + 1));
}

bool IsControl(char32_t codePoint)
{
    return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
}

std::string PadLeft(std::string_view text, int width)
{
    const int blanks = std::max(0, width - PrintedLength(text));
    std::string result(static_cast<std::size_t>(blanks), ' ');
    result += text;
    return result;
}

// Dotted text in network byte order; false for anything else.
bool ReadIPv4(std::string_view text, std::uint32_t& v4Addr)
{
    return TryStrToIPv4(Trim(text), v4Addr);
}

// Fills the list with every address of the -scannet value's range. False, list
// untouched, when the value is no range of at most MaxScanAddresses addresses.
bool FillScanRange(const std::string& value, TScannableIPAddrList& list)
{
    const std::size_t dash = value.find('-');
    if (dash == std::string::npos)
        return false;
    std::uint32_t lo = 0;
    std::uint32_t hi = 0;
    if (!ReadIPv4(std::string_view(value).substr(0, dash), lo) ||
        !ReadIPv4(std::string_view(value).substr(dash + 1), hi))
        return false;
    if (!TIPAddrPair(lo, hi).GetIsRange())
        return false;
    const std::uint32_t first = SwapIPv4(lo);
    const std::uint32_t last = SwapIPv4(hi);
    if (std::uint64_t(last) - first + 1 > MaxScanAddresses)
        return false;
    // Keys sort by their stored (network-order) number: adding them in that order
    // appends every one instead of moving the list for each.
    std::vector<std::uint32_t> keys;
    keys.reserve(last - first + 1);
    for (std::uint64_t a = first; a <= last; ++a)
        keys.push_back(SwapIPv4(static_cast<std::uint32_t>(a)));
    std::sort(keys.begin(), keys.end());
    list.Clear();
    list.SetCapacity(static_cast<int>(keys.size()));
    for (std::uint32_t key : keys)
        list.Add(key, THWAddr::Zero);
    return list.Count() > 0;
}

} // namespace

// ---- Output ----

void Write(std::string_view text)
{
    std::cout << text;
}

void WriteLn(std::string_view text)
{
    std::cout << text << '\n' << std::flush;
}

void Flush()
{
    std::cout << std::flush;
}

bool StandardOutputFailed()
{
    std::cout.flush();
    return !std::cout || std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
}

std::string TerminalText(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    ForEachCodePoint(text, [&](char32_t codePoint, std::size_t pos, std::size_t length) {
        if (codePoint == InvalidUTF8 || IsControl(codePoint))
            result += '?';
        else
            result.append(text.substr(pos, length));
    });
    return result;
}

namespace {

// Terminal columns of one printable character: 2 for wide (East Asian wide and
// fullwidth, most emoji), 0 for combining marks and other zero-width characters, 1
// otherwise. The C library knows the Unicode tables; it is asked under a UTF-8
// locale of its own, whatever locale the program runs in.
int CharColumns(char32_t codePoint)
{
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (codePoint < 0x7F)
        return 1;
    if (utf8 != static_cast<locale_t>(nullptr)) {
        const locale_t previous = uselocale(utf8);
        const int columns = ::wcwidth(static_cast<wchar_t>(codePoint));
        uselocale(previous);
        return columns < 0 ? 1 : columns;   // unassigned: one column, as terminals draw a box
    }
    // Without that locale: the common combining marks and wide blocks.
    if ((codePoint >= 0x0300 && codePoint <= 0x036F) || (codePoint >= 0x200B && codePoint <= 0x200F) ||
        (codePoint >= 0xFE00 && codePoint <= 0xFE0F) || (codePoint >= 0x20D0 && codePoint <= 0x20FF))
        return 0;
    if ((codePoint >= 0x1100 && codePoint <= 0x115F) || (codePoint >= 0x2E80 && codePoint <= 0xA4CF) ||
        (codePoint >= 0xAC00 && codePoint <= 0xD7A3) || (codePoint >= 0xF900 && codePoint <= 0xFAFF) ||
        (codePoint >= 0xFF00 && codePoint <= 0xFF60) || (codePoint >= 0xFFE0 && codePoint <= 0xFFE6) ||
        (codePoint >= 0x1F300 && codePoint <= 0x1FAFF) || (codePoint >= 0x20000 && codePoint <= 0x3FFFD))
        return 2;
    return 1;
}

} // namespace

int PrintedLength(std::string_view text)
{
    int length = 0;
    ForEachCodePoint(text, [&](char32_t codePoint, std::size_t, std::size_t) {
        length += codePoint == InvalidUTF8 ? 1 : CharColumns(codePoint);
    });
    return length;
}

void PrintUsage(const TCmdLineArgs& args)
{
    const std::string name = ProgramName(args);
    const std::string s(1, SwitchChar);
    WriteLn("Tervane Veltrane v" + GetVersionInfo());
    WriteLn("Usage: " + name + " " + s + "switch:connectionstring [" + s + "router:connectionstring] [" + s +
            "resolve " + s + "scannet " + s + "verbose " + s + "neighbr " + s + "output:filename]");
    WriteLn();
    WriteLn("Where connectionstring is:");
    WriteLn();
    WriteLn("For SNMPv1: hostname:1:community");
    WriteLn("For SNMPv2: hostname:2:community");
    WriteLn("For SNMPv3: hostname:3:username:(noAuthNoPriv|authNoPriv|authPriv)");
    WriteLn("Add (md5|sha1):authpass for authNoPriv and authPriv");
    WriteLn("Add (md5|sha1):authpass:(des|3des|aes):privpass for authPriv");
    WriteLn();
    WriteLn(s + "resolve - resolve client host names");
    WriteLn(s + "scannet - scan the current subnet for IP info; or");
    WriteLn(s + "scannet x.x.x.x-y.y.y.y - scan the range for IP info");
    WriteLn(s + "verbose - print device info and progress");
    WriteLn(s + "neighbr - discover neighbouring devices [LLDP/CDP]");
    WriteLn(s + "fullrow - don't replace repeating values in output with whitespace");
    WriteLn(s + "column:name 1,name 2,... - only print the columns specified in the list");
    WriteLn(s + "output:filename.(xml|htm|csv) - save mapping info to an XML, HTML or CSV file");
    WriteLn();
    WriteLn("Examples:");
    WriteLn(name + " " + s + "switch:10.0.0.100:1:korvid");
    WriteLn(name + " " + s + "switch:10.0.0.100:2:korvid " + s + "router:10.0.0.200:2:korvid");
    WriteLn(name + " " + s + "switch:10.0.0.100:3:admin:noAuthNoPriv");
    WriteLn(name + " " + s + "switch:10.0.0.100:3:admin:authNoPriv:md5:tarvix");
    WriteLn(name + " " + s + "switch:10.0.0.100:3:admin:authPriv:md5:tarvix:des:gravolint");
}

// ---- Printing ----

bool CanPrintColumn(int column)
{
    bool result = false;
    const bool haveIPs = (RouterInfo && RouterInfo->AuthInfo.GetConfigured()) || ScanNet;
    switch (column) {
    case rcPortID: case rcPortName: case rcStatus: case rcSpeed: case rcDuplex: case rcClientMAC:
    case rcClientVendor: case rcErrors: case rcDiscards: case rcVLAN:
    case rcPortAlias: case rcAdminStatus: case rcTrunkVLAN:
        result = true;
        break;
    case rcClientIP:
        result = haveIPs;
        break;
    case rcClientHostName:
        result = haveIPs && Resolve;
        break;
    case rcLLDP: case rcCDP:
        result = Neighbr;
        break;
    default:
        Assert(false, UnitName, 349);
    }
    return result;
}

void PrintMappingTree()
{
    // Printing only reads the mapping.
    const TMappingTree& tree = *MappingTree;
    WriteLn();

    TColumnMapping order;
    for (int c = 0; c < rcColumnCount; ++c) {
        int position = c;
        if (!LimitColumns || LimitColumns->FilterColumn(ColumnTitles[static_cast<std::size_t>(c)], position))
            order.Add(position, c);
    }
    std::vector<int> columns;
    for (int c : order.GetColumns())
        if (CanPrintColumn(c))
            columns.push_back(c);

    const auto cellText = [&tree](int line, int client, int column) {
        return TerminalText(tree.GetColumnValue(line, client, column));
    };

    std::array<int, rcColumnCount> widths{};
    for (int c = 0; c < rcColumnCount; ++c)
        widths[static_cast<std::size_t>(c)] = PrintedLength(ColumnTitles[static_cast<std::size_t>(c)]);
    for (int line = 0; line < tree.Count(); ++line)
        for (int client = 0; client < tree.Line(line).Count(); ++client)
            for (int c : columns) {
                int& width = widths[static_cast<std::size_t>(c)];
                width = std::max(width, PrintedLength(cellText(line, client, c)));
            }

    // The table goes out a line at a time on a terminal, where a reader watches it
    // grow, and in blocks of about 64 KiB into a file or a pipe; never a cell at a time.
    const bool terminal = isatty(STDOUT_FILENO) == 1;
    constexpr std::size_t BlockSize = 64 * 1024;
    std::string block;
    const auto endLine = [&] {
        block += '\n';
        if (terminal || block.size() >= BlockSize) {
            Write(block);
            Flush();
            block.clear();
        }
    };

    for (int c : columns)
        block += PadLeft(ColumnTitles[static_cast<std::size_t>(c)], widths[static_cast<std::size_t>(c)]) + " ";
    endLine();
    for (int c : columns)
        block += std::string(static_cast<std::size_t>(widths[static_cast<std::size_t>(c)]), '=') + " ";
    endLine();

    std::vector<std::string> cells(columns.size());
    for (int line = 0; line < tree.Count(); ++line)
        for (int client = 0; client < tree.Line(line).Count(); ++client) {
            bool anything = false;
            for (std::size_t i = 0; i < columns.size(); ++i) {
                cells[i] = cellText(line, client, columns[i]);
                anything = anything || !cells[i].empty();
            }
            // A client row of a port whose printed columns are all port columns.
            if (!anything)
                continue;
            for (std::size_t i = 0; i < columns.size(); ++i)
                block += PadLeft(cells[i], widths[static_cast<std::size_t>(columns[i])]) + " ";
            endLine();
        }
    Write(block);
    Flush();
}

// ---- The run ----

void PrintDeviceInfo(const TSNMPBasicDeviceInfo& deviceInfo)
{
    if (!deviceInfo.GetSuccess())
        return;
    const std::string& host = deviceInfo.AuthInfo.HostName;
    WriteLn();
    WriteLn(TerminalText(host));
    WriteLn(std::string(static_cast<std::size_t>(PrintedLength(TerminalText(host))), '='));
    WriteLn(PadLeft("Name: ", 12) + TerminalText(deviceInfo.Name.GetAsString()));
    WriteLn(PadLeft("Desc: ", 12) + TerminalText(deviceInfo.Descr.GetAsString()));
    WriteLn(PadLeft("Uptime: ", 12) + TerminalText(deviceInfo.UpTime.GetAsUpTimeText()));
    WriteLn(PadLeft("Location: ", 12) + TerminalText(deviceInfo.Location.GetAsString()));
    WriteLn(PadLeft("Contact: ", 12) + TerminalText(deviceInfo.Contact.GetAsString()));
}

namespace {

// Runs one device's collection; an error that ends it says which device it came from:
// "Error reading switch 10.0.0.1: " and the cause.
template <class TWork>
void NamingTheDevice(const char* role, const TSNMPInfo& info, TWork&& work)
{
    try {
        work();
    } catch (const std::exception& e) {
        throw Exception(ReadingErrorText(role, info.AuthInfo.HostName, e.what()));
    }
}

} // namespace

void OutputDeviceInfo()
{
    const std::atomic<bool> cancel{false};
    auto switchDevice = std::make_unique<TSNMPBasicDeviceInfo>();
    auto routerDevice = std::make_unique<TSNMPBasicDeviceInfo>();
    switchDevice->AuthInfo.Assign(SwitchInfo->AuthInfo);
    routerDevice->AuthInfo.Assign(RouterInfo->AuthInfo);
    TTask switchTask =
        RunTask([&] { NamingTheDevice("switch", *switchDevice, [&] { switchDevice->GetInfo(&cancel); }); });
    TTask routerTask = RunTask([&] {
        if (routerDevice->AuthInfo.GetConfigured())
            NamingTheDevice("router", *routerDevice, [&] { routerDevice->GetInfo(&cancel); });
    });
    WaitForAll({switchTask, routerTask});
    PrintDeviceInfo(*switchDevice);
    PrintDeviceInfo(*routerDevice);
}

namespace {

// Set by PerformMappingRun for the scan, which reads -scannet's range itself.
const TCmdLineArgs* RunArgs = nullptr;
// The run's cancel flag: never set, but every collector and the scan look at it.
std::atomic<bool> Cancel{false};

// A line of -verbose output that grows while the tasks run: the scan's marks, the
// switch collector's steps. Two may grow at the same time, yet a piece of one never
// lands on the other's line: while one line is open, what the other brings is held
// back, and written, under its title again, once the open line has ended. So every
// line of the steps can be taken out of the output whole, leaving the rest as it is.
class TGrowingLine
{
public:
    TGrowingLine(std::string title, std::string separator)
        : FTitle(std::move(title)), FSeparator(std::move(separator))
    {
    }
    TGrowingLine(const TGrowingLine&) = delete;
    TGrowingLine& operator=(const TGrowingLine&) = delete;
    // A line still open (an error is on its way to be printed) ends here.
    ~TGrowingLine()
    {
        std::lock_guard<std::mutex> guard(FLock);
        std::erase(FHolding, this);
        if (FOpen != this)
            return;
        FOpen = nullptr;
        try {
            WriteLn();
        } catch (...) {
            // Never throw from a destructor; the error on its way is what counts.
        }
    }

    // An empty line, then the title; a line left open by another task ends first.
    void Begin()
    {
        std::lock_guard<std::mutex> guard(FLock);
        if (FOpen != nullptr && FOpen != this)
            Write("\n");
        Write("\n" + FTitle);
        Flush();
        FOpen = this;
        FEmpty = true;
    }

    void Add(const std::string& piece)
    {
        std::lock_guard<std::mutex> guard(FLock);
        if (FOpen != nullptr && FOpen != this) {
            if (FHeld.empty())
                FHolding.push_back(this);
            FHeld.push_back(piece);
            return;
        }
        if (FOpen == nullptr) {
            Write(FTitle);
            FOpen = this;
            FEmpty = true;
        }
        Write(FEmpty ? piece : FSeparator + piece);
        Flush();
        FEmpty = false;
    }

    // Ends the line when it is open; what another line held back then follows.
    void End()
    {
        std::lock_guard<std::mutex> guard(FLock);
        if (FOpen != this)
            return;
        WriteLn();
        FOpen = nullptr;
        if (FHolding.empty())
            return;
        TGrowingLine* next = FHolding.front();
        FHolding.erase(FHolding.begin());
        std::string text = next->FTitle;
        for (std::size_t i = 0; i < next->FHeld.size(); ++i)
            text += (i == 0 ? "" : next->FSeparator) + next->FHeld[i];
        next->FHeld.clear();
        Write(text);
        Flush();
        FOpen = next;
        next->FEmpty = false;
    }

private:
    static inline std::mutex FLock;
    static inline TGrowingLine* FOpen = nullptr;          // the line the cursor is on
    static inline std::vector<TGrowingLine*> FHolding;   // lines with pieces held back, first come first

    const std::string FTitle;
    const std::string FSeparator;
    std::vector<std::string> FHeld;
    bool FEmpty = true;   // nothing on the open line after the title yet
};

} // namespace

void PerformParallelNetScan()
{
    TCriticalSection progressLock;
    int nextMark = 0;
    int done = 0;
    TGrowingLine progress("Scanning network: ", "");
    if (Verbose)
        progress.Begin();
    TScannableIPAddrList list;

    std::string value;
    if (RunArgs)
        FindCmdLineValue(*RunArgs, "scannet", value);
    value = Trim(value);
    if (!FillScanRange(value, list)) {
        if (Verbose)
            progress.Add("Error parsing " + value + "\n");
        else
            WriteLn("Error parsing " + value);
    }

    const int total = list.Count();
    if (total > 0) {
        ParallelFor(0, total - 1, [&](std::int64_t index) {
            const TIPAddr address(list.Keys()[static_cast<std::size_t>(index)]);
            THWAddr mac;
            if (ProbeHWAddr(address, mac)) {
                std::lock_guard guard(list);
                list.Values()[static_cast<std::size_t>(index)] = mac;
            }
            std::lock_guard<TCriticalSection> guard(progressLock);
            if (Verbose && nextMark < static_cast<double>(done) / total * 100) {
                progress.Add(std::to_string(nextMark) + "% ");
                nextMark += 10;
            }
            ++done;
        });
    }

    // Keys are in stored-number order; the router list gets them by address.
    std::vector<std::pair<std::uint32_t, int>> found;
    for (int i = 0; i < total; ++i)
        if (list.Values()[static_cast<std::size_t>(i)] != THWAddr::Zero)
            found.emplace_back(SwapIPv4(list.Keys()[static_cast<std::size_t>(i)]), i);
    std::sort(found.begin(), found.end());
    for (const auto& [hostOrder, i] : found)
        RouterInfo->Items.AddIfNotExists(list.Values()[static_cast<std::size_t>(i)],
                                         TIPAddr(list.Keys()[static_cast<std::size_t>(i)]));
    progress.End();
}

namespace {

// A walk that the device broke off: what was read is kept, but may be short.
void WarnIncompleteWalks(const TSNMPInfo& info)
{
    for (const std::string& line : IncompleteWalkWarnings(TerminalText(info.AuthInfo.HostName), info))
        WriteLn(line);
}

} // namespace

void PerformParallelRequest()
{
    Cancel = false;
    if (Verbose) {
        WriteLn();
        std::string line = "Communicating with " + TerminalText(SwitchInfo->AuthInfo.HostName);
        if (RouterInfo->AuthInfo.GetConfigured())
            line += " / " + TerminalText(RouterInfo->AuthInfo.HostName);
        WriteLn(line);
    }
    // With -verbose the switch's steps grow on a line of their own (the per-VLAN walks
    // of a switch that names hundreds of VLANs take a while).
    TGrowingLine steps("Reading " + TerminalText(SwitchInfo->AuthInfo.HostName) + ": ", ", ");
    struct TProgressDetach
    {
        ~TProgressDetach() { SwitchInfo->OnProgress = nullptr; }
    } detach;
    if (Verbose)
        SwitchInfo->OnProgress = [&steps](const std::string&, const std::string& step) { steps.Add(step); };
    TTask switchTask = RunTask([] { NamingTheDevice("switch", *SwitchInfo, [] { SwitchInfo->GetInfo(&Cancel); }); });
    // Whether the router itself gave entries (the scan may add some afterwards).
    bool routerGave = false;
    TTask routerTask = RunTask([&routerGave] {
        NamingTheDevice("router", *RouterInfo, [] { RouterInfo->GetInfo(&Cancel); });
        routerGave = !RouterInfo->Items.empty();
        if (RouterInfo->Items.empty() && ScanNet && !Cancel)
            PerformParallelNetScan();
    });
    // The switch task comes first: when both fail, its exception is the one reported.
    WaitForAll({switchTask, routerTask});
    steps.End();
    if (Verbose) {
        WriteLn();
        WriteLn("Received " + std::to_string(SwitchInfo->Items.size()) + " rows from " +
                TerminalText(SwitchInfo->AuthInfo.HostName));
        if (RouterInfo->AuthInfo.GetConfigured())
            WriteLn("Received " + std::to_string(RouterInfo->Items.size()) + " rows from " +
                    TerminalText(RouterInfo->AuthInfo.HostName));
    }
    WarnIncompleteWalks(*SwitchInfo);
    if (RouterInfo->AuthInfo.GetConfigured()) {
        WarnIncompleteWalks(*RouterInfo);
        // The switch's ports are still worth printing.
        if (!routerGave)
            WriteLn(RouterNoDataWarning(TerminalText(RouterInfo->AuthInfo.HostName), *RouterInfo));
    }
    MappingTree->FeedSwitchInfo(SwitchInfo->Items, TGUID::Empty);
    MappingTree->FeedRouterInfo(RouterInfo->Items);
}

void PerformDomainResolution()
{
    WriteLn();
    // In first-seen order, each with the clients that hold it, so that a resolved name
    // reaches them without a search of the whole mapping per address.
    std::vector<TIPAddr> addresses;
    std::vector<std::vector<TMappingItem*>> holders;
    std::map<TIPAddr, std::size_t> seen;
    for (int line = 0; line < MappingTree->Count(); ++line) {
        TMappingList& list = MappingTree->Line(line);
        for (int client = 0; client < list.Count(); ++client) {
            const TIPAddr& ip = list[client].ClientIP;
            if (ip.GetIsZero())
                continue;
            const auto [found, fresh] = seen.try_emplace(ip, addresses.size());
            if (fresh) {
                addresses.push_back(ip);
                holders.emplace_back();
            }
            holders[found->second].push_back(&list[client]);
        }
    }
    if (addresses.empty())
        return;
    TCriticalSection resolveLock;
    ParallelFor(0, static_cast<std::int64_t>(addresses.size()) - 1, [&](std::int64_t index) {
        const TIPAddr& ip = addresses[static_cast<std::size_t>(index)];
        std::string name;
        if (!LookUpHostName(ip, name))
            return;
        std::lock_guard<TCriticalSection> guard(resolveLock);
        if (Verbose)
            WriteLn("Client " + ip.GetAsString() + " resolved as " + TerminalText(name));
        for (TMappingItem* item : holders[static_cast<std::size_t>(index)])
            item->HostName = name;
    });
}

namespace {

// The extension of the file name's last path component, dot included; empty
// when that component has no dot.
std::string OutputExtension(const std::string& fileName)
{
    const std::size_t slash = fileName.find_last_of('/');
    const std::string_view base =
        slash == std::string::npos ? std::string_view(fileName) : std::string_view(fileName).substr(slash + 1);
    const std::size_t dot = base.find_last_of('.');
    return dot == std::string_view::npos ? std::string() : std::string(base.substr(dot));
}

void SaveMapping(const std::string& fileName)
{
    const std::string extension = OutputExtension(fileName);
    if (SameText(extension, ".xml"))
        MappingTree->SaveToXML(fileName);
    else if (SameText(extension, ".csv"))
        MappingTree->SaveToCSV(fileName);
    else if (SameText(extension, ".htm") || SameText(extension, ".html"))
        MappingTree->SaveToHTML(fileName);
    else
        throw EParameterProblem("Unknown file type to write: " + extension);
}

} // namespace

void PerformMappingRun(const TCmdLineArgs& args, const std::string& switchConnection)
{
    // Freed in the reverse order of creation, also on the way to the handler.
    struct TRunObjects
    {
        TRunObjects()
        {
            MappingTree = std::make_unique<TMappingTree>();
            SwitchInfo = std::make_unique<TSNMPSwitchInfo>();
            RouterInfo = std::make_unique<TSNMPRouterInfo>();
        }
        ~TRunObjects()
        {
            RouterInfo.reset();
            SwitchInfo.reset();
            MappingTree.reset();
            RunArgs = nullptr;
        }
    } runObjects;
    RunArgs = &args;
    SwitchInfo->QueryDuplex = true;
    SwitchInfo->QueryVLANs = true;

    MappingTree->FullRow = FindCmdLineFlag(args, "fullrow");
    MappingTree->OnGetColumnPosition = [](const std::string& title, int& position) {
        return !LimitColumns || LimitColumns->FilterColumn(title, position);
    };
    SwitchInfo->QueryLLDP = Neighbr;
    SwitchInfo->QueryCDP = Neighbr;

    ParseConnectionString(switchConnection, SwitchInfo->AuthInfo);
    std::string routerConnection;
    if (FindCmdLineValue(args, "router", routerConnection))
        ParseConnectionString(routerConnection, RouterInfo->AuthInfo);

    if (Verbose)
        OutputDeviceInfo();
    PerformParallelRequest();
    if (Resolve)
        PerformDomainResolution();
    PrintMappingTree();

    // A switch that gave nothing is a failed run, not an empty network: say why, and
    // leave an earlier report at the output path as it is.
    if (!SwitchInfo->GetSuccess())
        throw Exception(SwitchNoDataText(TerminalText(SwitchInfo->AuthInfo.HostName), *SwitchInfo));

    std::string outputFileName;
    if (FindCmdLineValue(args, "output", outputFileName)) {
        SaveMapping(outputFileName);
        if (Verbose) {
            WriteLn();
            WriteLn("Written " + outputFileName);
        }
    }
}

int RunVantoqCon(const TCmdLineArgs& args)
{
    try {
        // Inside the handler, so a failure to create the debug archive ends the
        // program with its message and exit code 1.
        EnableDebugFileFromCmdLine(args);
        std::string switchConnection;
        if (!FindCmdLineValue(args, "switch", switchConnection)) {
            PrintUsage(args);
            return StandardOutputFailed() ? 1 : 0;
        }

        LimitColumns = std::make_unique<TLimitColumns>();
        struct FreeColumns { ~FreeColumns() { LimitColumns.reset(); } } freeColumns;
        LimitColumns->ParseCommandLine(args);
        ScanNet = FindCmdLineFlag(args, "scannet");
        Resolve = FindCmdLineFlag(args, "resolve");
        Verbose = FindCmdLineFlag(args, "verbose");
        Neighbr = FindCmdLineFlag(args, "neighbr");

        PerformMappingRun(args, switchConnection);
        // Output that could not be written (a closed pipe, a full disk) fails the run,
        // but only now: the save has been made.
        return StandardOutputFailed() ? 1 : 0;
    } catch (const std::exception& e) {
        // Exception and anything the standard library throws: the message alone, on
        // standard output, so scripts read one stream. Messages quote device values
        // and command-line text, so they get the table's terminal-safe treatment.
        WriteLn(TerminalText(e.what()));
        return 1;
    }
}
