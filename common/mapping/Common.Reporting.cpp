#include "Common.Reporting.h"

#include "Common.Exceptions.h"
#include "Common.Files.h"
#include "Common.OXml.h"
#include "Common.Report.CSV.h"
#include "Common.Report.HTML.h"
#include "Common.Types.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <streambuf>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sstream>
#include <unordered_set>

extern const char EthernetResourceData[];
extern const std::size_t EthernetResourceSize;

const std::array<std::string, rcColumnCount> ColumnTitles = {
    "Port ID", "Port name", "Status", "Speed", "Duplex", "Client MAC address", "Client IP address",
    "Client host name", "Client HW vendor", "Errors", "Discards", "VLAN", "LLDP", "CDP", "Port alias",
    "Admin status", "Trunk VLAN"};

std::function<void(const std::string& fileName)> ReportSaveBeforeOpen;

namespace {

constexpr std::string_view UnitName = "Common.Reporting";

// Plain decimal digits (with an optional minus) whose number prints back as the
// very same text; anything else ("x10", "$FF", "007") stays text.
bool IsPlainNumber(const std::string& text, std::int64_t& value)
{
    const std::size_t start = !text.empty() && text[0] == '-' ? 1 : 0;
    if (text.size() == start || text.size() - start > 19)
        return false;
    if (!std::all_of(text.begin() + static_cast<std::ptrdiff_t>(start), text.end(),
                     [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    if (text[start] == '0' && (text.size() - start > 1 || start == 1))
        return false;
    if (!TryStrToIntOrHex(text, value))
        return false;
    return std::to_string(value) == text;
}

// A stream buffer over a file descriptor that keeps the first error of its writes,
// so that a failed save can say why ("No space left on device").
class TFileBuffer : public std::streambuf
{
public:
    explicit TFileBuffer(int handle) : FHandle(handle), FBuffer(1 << 16) { Reset(); }
    int Error() const noexcept { return FError; }

protected:
    int_type overflow(int_type c) override
    {
        if (!WriteOut())
            return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return WriteOut() ? 0 : -1; }

private:
    void Reset() { setp(FBuffer.data(), FBuffer.data() + FBuffer.size()); }
    bool WriteOut()
    {
        const char* data = pbase();
        std::size_t left = static_cast<std::size_t>(pptr() - pbase());
        while (left > 0 && FError == 0) {
            const ssize_t n = ::write(FHandle, data, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                FError = n < 0 ? errno : EIO;
            else {
                data += n;
                left -= static_cast<std::size_t>(n);
            }
        }
        Reset();
        return FError == 0;
    }

    int FHandle;
    std::vector<char> FBuffer;
    int FError = 0;
};

// This program's standard output or error when info is the file that it goes to,
// else -1.
int OwnOutputOf(const struct stat& info)
{
    for (const int output : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat outputInfo{};
        if (::fstat(output, &outputInfo) == 0 && outputInfo.st_dev == info.st_dev &&
            outputInfo.st_ino == info.st_ino)
            return output;
    }
    return -1;
}

// A report is written to a new file beside its target and renamed over the target
// only when it is complete and on disk, so an interrupted or failed save (a full
// disk) never leaves a truncated report or destroys the earlier one at that path.
// A pipe or character device at the target (/dev/stdout) is written directly: it
// cannot be replaced, and there is no earlier report to keep. Nor is the program's
// own output replaced when it is a file (a link to /dev/stdout in "... >> log"):
// the report follows what was printed there.
class TReportFile
{
public:
    TReportFile(const std::string& fileName, TPipeWait pipeWait) : FFileName(fileName)
    {
        const auto failFor = [&](const char* what, const std::string& reason) {
            throw EFCreateError(std::string(what) + " file \"" + fileName + "\". " + reason);
        };
        const auto fail = [&](const char* what, int error) { failFor(what, FileErrorText(error)); };
        // A link is followed, as writing through it would: the report replaces the
        // file it points at (or creates it), and the link stays. Another member's link
        // in a shared folder is refused, wherever it stands on the path.
        TFilePlace place;
        if (int error = 0; !FindFilePlace(fileName, place, error))
            fail("Cannot write", error);
        // Another member's pipe, device or socket in a shared folder is never opened:
        // whoever put it there would read the report (or have the open act for them).
        const auto refusePlanted = [&](const struct stat& info) {
            if (PlantedSpecialFile(info, place.Trust))
                fail("Cannot write", OwnedByAnotherUser);
        };
        if (place.Exists && !place.SystemLink)
            refusePlanted(place.Entry);
        if (ReportSaveBeforeOpen)
            ReportSaveBeforeOpen(fileName);
        // The walk's look at the name is the last one: what is written, and what a
        // replaced file hands on, is decided on what the open below reached, in the
        // folder the walk holds. That open follows no link, so one that another user
        // puts at the name after the look fails with ELOOP; only the system's own
        // links that the walk left to it are followed (/dev/stdout leads to a pipe
        // that has no name to follow by hand). It can neither read nor write what it
        // reached: a file that is replaced is never opened for writing, which would
        // wait for its owner's lease to be broken (and a read-only or running file
        // could not be). Only what is written directly is opened for that, through
        // this very descriptor (without /proc, by its name once more, and only when
        // that is still what this one holds): a pipe, a terminal, the program's own
        // output.
        std::optional<struct stat> replaced;   // the regular file that the report replaces
        const bool noWait = pipeWait == pwDoNotWait;
        const TFileHandle looked(OpenFilePlace(place, O_PATH));
        if (looked.IsOpen()) {
            struct stat info{};
            if (::fstat(looked.Get(), &info) != 0)
                fail("Cannot create", errno);
            // O_PATH opens a link itself: one put at the name since the look.
            if (S_ISLNK(info.st_mode))
                fail("Cannot write", ELOOP);
            // What the open reached, should it have been put at the name since the look.
            if (!place.SystemLink)
                refusePlanted(info);
            if (const int output = OwnOutputOf(info); output >= 0) {
                // Written through the output's own descriptor, so at its offset and
                // in its append mode, after all that this process printed.
                std::cout.flush();
                std::cerr.flush();
                std::fflush(stdout);
                std::fflush(stderr);
                FHandle = ::fcntl(output, F_DUPFD_CLOEXEC, 0);
                if (FHandle < 0)
                    fail("Cannot write", errno);
                WriteDirectly();
                return;
            }
            if (!S_ISREG(info.st_mode)) {
                // A pipe that nothing reads keeps a plain open waiting for a reader;
                // a save that may not wait opens it without, and then writes as a
                // waiting one does. Anything else gets the system's own refusal
                // (a folder, a socket).
                const int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | (noWait ? O_NONBLOCK : 0);
                TFileHandle opened;
                const TFileHandle descriptors(OpenDescriptorFolder());
                if (descriptors.IsOpen()) {
                    opened.Reset(::openat(descriptors.Get(), std::to_string(looked.Get()).c_str(), flags));
                } else if (!place.SystemLink) {
                    // Without /proc the name is opened once more in the folder held,
                    // never through a link, and written only when it is still what
                    // was looked at. The system's own links live in /proc: without it
                    // there are none.
                    opened.Reset(::openat(place.Folder.Get(), place.Name.c_str(), flags | O_NOFOLLOW));
                    if (opened.IsOpen()) {
                        struct stat reached{};
                        if (::fstat(opened.Get(), &reached) != 0)
                            fail("Cannot create", errno);
                        if (reached.st_dev != info.st_dev || reached.st_ino != info.st_ino)
                            fail("Cannot write", ELOOP);
                    }
                } else {
                    errno = ENOENT;
                }
                if (!opened.IsOpen()) {
                    const int error = errno;
                    if (error == ENXIO && noWait && S_ISFIFO(info.st_mode))
                        failFor("Cannot write", "Nothing reads the pipe");
                    fail(error == ELOOP ? "Cannot write" : "Cannot create", error);
                }
                if (!S_ISFIFO(info.st_mode) && !S_ISCHR(info.st_mode))
                    fail("Cannot create", EINVAL);
                if (const int flags = ::fcntl(opened.Get(), F_GETFL); noWait && flags >= 0)
                    ::fcntl(opened.Get(), F_SETFL, flags & ~O_NONBLOCK);
                FHandle = opened.Release();
                WriteDirectly();
                return;
            }
            replaced = info;
        } else if (const int error = errno; error == ELOOP) {
            fail("Cannot write", error);
        } else if (error != ENOENT) {
            fail("Cannot create", error);
        }
        // The new file is made in the folder that the walk holds, and renamed there.
        FFolder = std::move(place.Folder);
        FName = std::move(place.Name);
        FHandle = CreateTemporaryIn(FFolder.Get(), FName, 0666, FTempName);
        if (FHandle < 0)
            fail("Cannot create", errno);
        // An existing report stays with whom it was kept for (a group that reads
        // what a scheduled run writes): its owner and group where this process may
        // give them, then its permissions (a change of owner clears the set-ID
        // bits). One that someone else planted in a shared folder hands on neither:
        // the report is this process's own file, with its default mode.
        if (replaced) {
            if (const int error = KeepOwnerAndGroup(FHandle, *replaced, place.Trust); error != 0) {
                Discard();
                fail("Cannot create", error);
            }
            if (!PlantedInSharedFolder(*replaced, place.Trust))
                ::fchmod(FHandle, replaced->st_mode & 07777);
        }
        FBuffer = std::make_unique<TFileBuffer>(FHandle);
        FStream = std::make_unique<std::ostream>(FBuffer.get());
    }
    ~TReportFile()
    {
        if (!FCommitted && !FDirect)
            Discard();
        else if (FHandle >= 0)
            ::close(FHandle);
    }
    TReportFile(const TReportFile&) = delete;
    TReportFile& operator=(const TReportFile&) = delete;

    std::ostream& Stream() { return *FStream; }

    // Puts the finished report in place; EWriteError naming the cause otherwise
    // (the temporary file is then removed and the target left as it was).
    void Commit()
    {
        FStream->flush();
        int error = FBuffer->Error();
        if (error == 0 && !*FStream)
            error = EIO;
        if (error == 0 && !FDirect && ::fsync(FHandle) != 0)
            error = errno;
        const int handle = FHandle;
        FHandle = -1;
        if (::close(handle) != 0 && error == 0)
            error = errno;
        if (error == 0 && !FDirect)
            error = ReplaceIn(FFolder.Get(), FTempName, FName);
        if (error != 0)
            throw EWriteError("Cannot write file \"" + FFileName + "\". " + FileErrorText(error));
        FCommitted = true;
    }

private:
    void WriteDirectly()
    {
        FDirect = true;
        FBuffer = std::make_unique<TFileBuffer>(FHandle);
        FStream = std::make_unique<std::ostream>(FBuffer.get());
    }
    // Closes and removes the temporary file.
    void Discard() noexcept
    {
        if (FHandle >= 0)
            ::close(FHandle);
        FHandle = -1;
        if (FFolder.IsOpen() && !FTempName.empty())
            ::unlinkat(FFolder.Get(), FTempName.c_str(), 0);
    }

    std::string FFileName;
    TFileHandle FFolder;       // the folder of the target, as the walk reached it
    std::string FName;         // the target's name in it
    std::string FTempName;     // the temporary file's name in it
    int FHandle = -1;
    bool FDirect = false;      // writing into the target itself
    bool FCommitted = false;
    std::unique_ptr<TFileBuffer> FBuffer;
    std::unique_ptr<std::ostream> FStream;
};

// WriteFooter runs even when WriteTree raises; the writer is released before the stream.
void SaveReport(const TMappingTree& tree, IReportWriter& writer)
{
    writer.WriteHeader();
    try {
        tree.WriteTree(writer);
    } catch (...) {
        writer.WriteFooter();
        throw;
    }
    writer.WriteFooter();
}

// The document writer leaves CR in text as it is, and every XML reader would
// turn it into LF; as a character reference it survives.
class TXMLFileWriter : public pugi::xml_writer
{
public:
    explicit TXMLFileWriter(std::ostream& out) : FOut(out) {}

    void write(const void* data, std::size_t size) override
    {
        const std::string_view bytes(static_cast<const char*>(data), size);
        std::size_t start = 0;
        for (std::size_t cr; (cr = bytes.find('\r', start)) != std::string_view::npos; start = cr + 1) {
            FBuffer.append(bytes.substr(start, cr - start));
            FBuffer += "&#13;";
        }
        FBuffer.append(bytes.substr(start));
        if (FBuffer.size() >= 65536)
            Flush();
    }

    void Flush()
    {
        FOut.write(FBuffer.data(), static_cast<std::streamsize>(FBuffer.size()));
        FBuffer.clear();
    }

private:
    std::ostream& FOut;
    std::string FBuffer;
};

bool HasNeighbourFacts(const TNeighInfo& info) { return info.Count() > 0 || info.NeighborHW != THWAddr::Zero; }

} // namespace

// ---- Cell texts ----

std::string StringOfVLANs(const TVLANList& vlans)
{
    std::string text;
    for (const auto& [number, name] : vlans) {
        if (!text.empty())
            text += ", ";
        text += std::to_string(number);
        text += " [";
        text += name;
        text += ']';
    }
    return text;
}

std::vector<int> TColumnMapping::GetColumns() const
{
    const auto values = Values();
    return std::vector<int>(values.begin(), values.end());
}

// ---- Vendors ----

TEthernetDB::TEthernetDB() : TEthernetDB(EthernetResource()) {}

TEthernetDB::TEthernetDB(std::string_view list)
{
    FVendors.reserve(list.size() / 30);
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t end = list.find('\n', start);
        if (end == std::string_view::npos)
            end = list.size();
        std::string_view line = list.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        start = end + 1;
        std::int64_t key = 0;
        if (line.size() < 6 || !TryStrToIntOrHex("$" + std::string(line.substr(0, 6)), key) || key < 0)
            throw EConvertError("'" + std::string(line.substr(0, 6)) + "' is not a valid integer value");
        FVendors[static_cast<std::uint32_t>(key)] = line.size() > 7 ? std::string(line.substr(7)) : std::string();
    }
}

void TEthernetDB::Lookup(const THWAddr& mac, std::string& vendor) const
{
    vendor.clear();
    if (mac == THWAddr::Zero)
        return;
    const std::uint32_t key = mac.FValue[0] * 65536u + mac.FValue[1] * 256u + mac.FValue[2];
    const auto it = FVendors.find(key);
    if (it != FVendors.end())
        vendor = it->second;
}

std::string TEthernetDB::Lookup(const THWAddr& mac) const
{
    std::string vendor;
    Lookup(mac, vendor);
    return vendor;
}

std::string_view EthernetResource() { return {EthernetResourceData, EthernetResourceSize}; }

const TEthernetDB& EthernetDB()
{
    static const TEthernetDB db;
    return db;
}

// ---- Comments ----

namespace {

std::string_view NamePart(std::string_view line)
{
    const auto eq = line.find('=');
    return eq == std::string_view::npos ? line : line.substr(0, eq);
}

} // namespace

int TCommentList::IndexOfName(std::string_view name) const
{
    for (std::size_t i = 0; i < FLines.size(); ++i) {
        if (FLines[i].find('=') != std::string::npos && SameText(NamePart(FLines[i]), name))
            return static_cast<int>(i);
    }
    return -1;
}

std::string TCommentList::Values(std::string_view name) const
{
    const int i = IndexOfName(name);
    if (i < 0)
        return {};
    const std::string& line = FLines[static_cast<std::size_t>(i)];
    return line.substr(line.find('=') + 1);
}

void TCommentList::SetValue(std::string_view name, std::string_view value)
{
    const int i = IndexOfName(name);
    if (value.empty()) {
        if (i >= 0)
            Delete(i);
        return;
    }
    std::string line = std::string(name) + "=" + std::string(value);
    if (i >= 0)
        FLines[static_cast<std::size_t>(i)] = std::move(line);
    else
        FLines.push_back(std::move(line));
}

namespace {

bool IsASCII(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
}

} // namespace

std::string TCommentList::FormerName(std::string_view name) const
{
    // Both forms upper-case ASCII letters, and names compare without regard to
    // their case: a name of ASCII only is its own former form. A former form
    // that came out as ASCII only ("STRASSE-SW" of "straße-sw") is, or may be,
    // another switch's name as keys are written now: it is never read or removed.
    if (!OnGetFormerName || IsASCII(name))
        return {};
    std::string former = OnGetFormerName(name);
    return SameText(former, name) || IsASCII(former) ? std::string() : former;
}

std::string TCommentList::Comment(std::string_view name) const
{
    std::string comment = Values(name);
    if (comment.empty())
        if (const std::string former = FormerName(name); !former.empty())
            comment = Values(former);
    return comment;
}

void TCommentList::SetComment(std::string_view name, std::string_view text)
{
    SetValue(name, text);
    const std::string former = FormerName(name);
    if (former.empty())
        return;
    for (int i = IndexOfName(former); i >= 0; i = IndexOfName(former))
        Delete(i);
}

void TCommentList::Delete(int index)
{
    if (index < 0 || index >= Count())
        throw EArgumentOutOfRangeException("Argument out of range");
    FLines.erase(FLines.begin() + index);
}

void TCommentList::WrapComment(const std::string& key, const TGUID& device, std::string& text) const
{
    if (key.empty() || !OnGetDeviceKey)
        return;
    std::string comment = Comment(key + "@" + OnGetDeviceKey(device));
    if (comment.empty())
        comment = Comment(key);
    if (!comment.empty())
        text += " [" + comment + "]";
}

TCommentList& CommentList()
{
    static TCommentList list;
    return list;
}

// ---- Lines, ports and clients ----

TLineInfo TLineInfo::Create(const TGUID& deviceID, std::int32_t ifIndex) noexcept
{
    TLineInfo info;
    info.DeviceID = deviceID;
    info.IfIndex = ifIndex;
    return info;
}

int TLineInfoComparer::operator()(const TLineInfo& left, const TLineInfo& right) const noexcept
{
    const auto device = left.DeviceID <=> right.DeviceID;
    if (device != 0)
        return device < 0 ? -1 : 1;
    return left.IfIndex < right.IfIndex ? -1 : (left.IfIndex > right.IfIndex ? 1 : 0);
}

std::string TMappingItem::GetClientHWAsString() const { return HWToFmtStr(ClientHW); }

std::string TMappingItem::GetCommentedClientHW() const
{
    std::string text = GetClientHWAsString();
    if (CommentList().CanComment())
        CommentList().WrapComment(HWToStr(ClientHW, '\0'), TGUID::Empty, text);
    return text;
}

std::string TMappingItem::GetCommentedClientIP() const
{
    std::string text = ClientIP.GetAsString();
    if (CommentList().CanComment()) {
        const std::string address = text;
        CommentList().WrapComment(address, TGUID::Empty, text);
    }
    return text;
}

std::string TMappingItem::GetClientHWAsVendor() const { return EthernetDB().Lookup(ClientHW); }

void TMappingItem::SetClientHWAsString(std::string_view text) { ClientHW = StrToHW(text); }

TMappingItem& TMappingList::Add(std::unique_ptr<TMappingItem> item)
{
    FItems.push_back(std::move(item));
    return *FItems.back();
}

int TMappingList::IndexOf(const THWAddr& mac) const
{
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i]->ClientHW == mac)
            return static_cast<int>(i);
    return -1;
}

void TMappingList::SortByClientHW()
{
    std::stable_sort(FItems.begin(), FItems.end(),
                     [](const auto& a, const auto& b) { return a->ClientHW < b->ClientHW; });
}

std::string TMappingList::GetCommentedIfDescForLine(const TLineInfo& line) const
{
    std::string text = IfDescr;
    if (CommentList().CanComment())
        CommentList().WrapComment(std::to_string(line.IfIndex), line.DeviceID, text);
    return text;
}

std::string TMappingList::GetIfOperStatusAsString() const
{
    static const char* const names[] = {"Up", "Down", "Testing", "Unknown", "Dormant", "NotPresent", "LowerLayerDown"};
    if (IfOperStatus >= 1 && IfOperStatus <= 7)
        return names[IfOperStatus - 1];
    return std::to_string(IfOperStatus);
}

std::string TMappingList::GetIfAdminStatusAsString() const
{
    static const char* const names[] = {"Up", "Down", "Testing"};
    if (IfAdminStatus >= 1 && IfAdminStatus <= 3)
        return names[IfAdminStatus - 1];
    return std::to_string(IfAdminStatus);
}

std::string TMappingList::GetIfRateAsString() const
{
    constexpr std::uint64_t M = 1000000;
    const auto speed = static_cast<std::uint64_t>(IfSpeed);
    if (speed < 1000 * M)
        return std::to_string(speed / M) + "M";
    return std::to_string(speed / M / 1000) + "G";
}

std::string TMappingList::GetDuplexAsString() const
{
    if (IfOperStatus != 1)
        return {};
    switch (Duplex) {
    case 1: return "Unknown";
    case 2: return "Half";
    case 3: return "Full";
    default: return {};
    }
}

std::string TMappingList::GetErrorsAsString() const
{
    return std::to_string(InErrors) + " / " + std::to_string(OutErrors);
}

std::string TMappingList::GetDiscardsAsString() const
{
    return std::to_string(InDiscards) + " / " + std::to_string(OutDiscards);
}

// ---- Feeding ----

void TMappingTree::FeedSwitchInfo(TSwitchInfoList& items, const TGUID& deviceID)
{
    std::stable_sort(items.begin(), items.end(),
                     [](const auto& a, const auto& b) { return a->IfIndex < b->IfIndex; });

    std::size_t runStart = 0;
    while (runStart < items.size()) {
        // One interface at a time: its clients are looked up in a set and sorted once.
        std::size_t runEnd = runStart;
        while (runEnd < items.size() && items[runEnd]->IfIndex == items[runStart]->IfIndex)
            ++runEnd;

        const TLineInfo key = TLineInfo::Create(deviceID, items[runStart]->IfIndex);
        TMappingList* list = GetItem(key);
        if (!list) {
            Add(key, std::make_unique<TMappingList>());
            list = GetItem(key);
        }
        std::unordered_set<THWAddr> clients;
        clients.reserve(static_cast<std::size_t>(list->Count()) + (runEnd - runStart));
        for (int j = 0; j < list->Count(); ++j)
            clients.insert((*list)[j].ClientHW);

        const TPortFacts* merged = nullptr;
        bool added = false;
        for (std::size_t k = runStart; k < runEnd; ++k) {
            const TSwitchInfoItem& item = *items[k];
            list->IfDescr = item.IfDescr;
            list->IfSpeed = item.IfSpeed;
            list->IfAlias = item.IfAlias;
            list->IfOperStatus = item.IfOperStatus;
            list->IfAdminStatus = item.IfAdminStatus;
            list->InDiscards = item.InDiscards;
            list->OutDiscards = item.OutDiscards;
            list->InErrors = item.InErrors;
            list->OutErrors = item.OutErrors;

            // Items without facts (the per-VLAN bridge walks add such) leave the
            // port's facts alone; a record shared by many items is merged once.
            if (item.PortFacts && item.PortFacts.get() != merged) {
                const TPortFacts& facts = *item.PortFacts;
                merged = item.PortFacts.get();
                if (facts.Duplex != 0)
                    list->Duplex = facts.Duplex;
                for (const auto& [number, name] : facts.VLANs)
                    list->VLANs[number] = name;
                for (const auto& [number, name] : facts.TrunkVLANs)
                    list->TrunkVLANs[number] = name;
                if (HasNeighbourFacts(facts.LLDP))
                    list->LLDP = facts.LLDP;
                if (facts.CDP.Count() > 0) {
                    const THWAddr keep = list->CDP.NeighborHW;
                    list->CDP = facts.CDP;
                    list->CDP.NeighborHW = keep;
                }
            }

            // A port that is not up shows one row without client MAC.
            const THWAddr mac = list->IfOperStatus == 1 ? item.ClientHW : THWAddr::Zero;
            if (clients.insert(mac).second) {
                auto client = std::make_unique<TMappingItem>();
                client->ClientHW = mac;
                list->Add(std::move(client));
                added = true;
            }
        }
        if (added)
            list->SortByClientHW();
        runStart = runEnd;
    }
}

void TMappingTree::FeedRouterInfo(const TRouterInfoList& items)
{
    struct TAddresses
    {
        TIPAddr First;    // the MAC's first entry, for LLDP neighbours
        TIPAddr Client;   // the first IPv4 entry, else the last IPv6 one
        bool HasIPv4 = false;
    };
    std::unordered_map<THWAddr, TAddresses> byMAC;
    byMAC.reserve(items.size());
    for (const TRouterInfoItem& item : items) {
        auto [it, inserted] = byMAC.try_emplace(item.HWAddr);
        TAddresses& a = it->second;
        if (inserted)
            a.First = item.IPAddr;
        if (a.HasIPv4)
            continue;
        a.Client = item.IPAddr;
        a.HasIPv4 = item.IPAddr.Ver == atIPv4;
    }
    if (byMAC.empty())
        return;

    for (int i = 0; i < Count(); ++i) {
        TMappingList& list = Line(i);
        if (list.LLDP.NeighborHW != THWAddr::Zero) {
            const auto it = byMAC.find(list.LLDP.NeighborHW);
            if (it != byMAC.end()) {
                const std::string text = it->second.First.GetAsString();
                if (list.LLDP.IndexOf(text) < 0)
                    list.LLDP.Add(text);
            }
        }
        for (int j = 0; j < list.Count(); ++j) {
            TMappingItem& client = list[j];
            if (client.ClientHW == THWAddr::Zero)
                continue;
            const auto it = byMAC.find(client.ClientHW);
            if (it != byMAC.end())
                client.ClientIP = it->second.Client;
        }
    }
}

void TMappingTree::GetItems(const std::function<bool(const TMappingItem&)>& predicate,
                            const std::function<void(const TLineInfo&, TMappingItem&)>& proc)
{
    for (int i = 0; i < Count(); ++i) {
        TMappingList& list = Line(i);
        for (int j = 0; j < list.Count(); ++j)
            if (predicate(list[j]))
                proc(LineKey(i), list[j]);
    }
}

void TMappingTree::GetItems(const std::function<bool(const TMappingItem&)>& predicate,
                            const std::function<void(const TLineInfo&, const TMappingItem&)>& proc) const
{
    for (int i = 0; i < Count(); ++i) {
        const TMappingList& list = Line(i);
        for (int j = 0; j < list.Count(); ++j)
            if (predicate(list[j]))
                proc(LineKey(i), list[j]);
    }
}

int TMappingTree::GetOperStatusCount(std::int32_t status) const
{
    int count = 0;
    for (int i = 0; i < Count(); ++i)
        if (Line(i).IfOperStatus == status)
            ++count;
    return count;
}

// ---- Report driving ----

std::string TMappingTree::GetColumnValue(int lineIndex, int clientIndex, int column) const
{
    Assert(column >= 0 && column < rcColumnCount, UnitName, 1398);
    const bool clientColumn = column >= rcClientMAC && column <= rcClientVendor;
    if (!clientColumn) {
        if (clientIndex != 0 && !FullRow)
            return {};
        const TLineInfo& key = LineKey(lineIndex);
        const TMappingList& list = Line(lineIndex);
        switch (column) {
        case rcPortID: return std::to_string(key.IfIndex);
        case rcPortName: return list.GetCommentedIfDescForLine(key);
        case rcStatus: return list.GetIfOperStatusAsString();
        case rcSpeed: return list.GetIfRateAsString();
        case rcDuplex: return list.GetDuplexAsString();
        case rcErrors: return list.GetErrorsAsString();
        case rcDiscards: return list.GetDiscardsAsString();
        case rcVLAN: return list.GetVLANsAsString();
        case rcLLDP: return list.GetLLDPAsString();
        case rcCDP: return list.GetCDPAsString();
        case rcPortAlias: return list.IfAlias;
        case rcAdminStatus: return list.GetIfAdminStatusAsString();
        case rcTrunkVLAN: return list.GetTrunkVLANsAsString();
        default: return {};
        }
    }
    const TMappingItem& client = Line(lineIndex)[clientIndex];
    switch (column) {
    case rcClientMAC: return client.GetCommentedClientHW();
    case rcClientIP: return client.ClientIP.GetIsZero() ? std::string() : client.GetCommentedClientIP();
    case rcClientHostName: return client.HostName;
    default: return client.GetClientHWAsVendor();
    }
}

void TMappingTree::WriteTree(IReportWriter& writer) const
{
    Assert(static_cast<bool>(OnGetColumnPosition), UnitName, 1437);
    writer.NewGroup(Caption);
    try {
        TColumnMapping mapping;
        for (int c = 0; c < rcColumnCount; ++c) {
            int position = c;
            if (OnGetColumnPosition(ColumnTitles[static_cast<std::size_t>(c)], position))
                mapping.Add(position, c);
        }
        const std::vector<int> columns = mapping.GetColumns();
        std::vector<std::string> headings;
        headings.reserve(columns.size());
        for (int c : columns)
            headings.push_back(ColumnTitles[static_cast<std::size_t>(c)]);
        writer.AddHeadings(headings);

        for (int i = 0; i < Count(); ++i) {
            const int clients = Line(i).Count();
            for (int j = 0; j < clients; ++j) {
                writer.NewRow();
                for (int c : columns) {
                    const std::string text = GetColumnValue(i, j, c);
                    std::int64_t number = 0;
                    if (IsPlainNumber(text, number))
                        writer.AddValue(number);
                    else
                        writer.AddValue(text);
                }
                writer.EndRow();
            }
        }
    } catch (...) {
        writer.EndGroup();
        throw;
    }
    writer.EndGroup();
}

void TMappingTree::SaveToCSV(const std::string& fileName, TPipeWait pipeWait) const
{
    TReportFile file(fileName, pipeWait);
    {
        TCSVReportWriter writer(file.Stream());
        SaveReport(*this, writer);
    }
    file.Commit();
}

void TMappingTree::SaveToHTML(const std::string& fileName, TPipeWait pipeWait) const
{
    ReportTitle = "Veltrane";
    TReportFile file(fileName, pipeWait);
    {
        THTMLReportWriter writer(file.Stream());
        SaveReport(*this, writer);
    }
    file.Commit();
}

// ---- XML mapping file ----

namespace {

void WritePort(pugi::xml_node port, const TLineInfo& key, const TMappingList& list)
{
    WriteGuid(port, "guid", key.DeviceID);
    WriteInteger(port, "id", key.IfIndex);
    WriteString(port, "desc", list.IfDescr);
    WriteInt64(port, "rate", list.IfSpeed);
    WriteInteger(port, "duplex", list.Duplex);
    WriteInteger(port, "status", list.IfOperStatus);
    WriteInteger(port, "status-admin", list.IfAdminStatus);
    // Counters go out as the signed reading of their 32 bits.
    WriteInteger(port, "errors-in", static_cast<std::int32_t>(list.InErrors));
    WriteInteger(port, "errors-out", static_cast<std::int32_t>(list.OutErrors));
    WriteInteger(port, "discards-in", static_cast<std::int32_t>(list.InDiscards));
    WriteInteger(port, "discards-out", static_cast<std::int32_t>(list.OutDiscards));
    pugi::xml_node vlans = port.append_child("vlans");
    for (const auto& [number, name] : list.VLANs) {
        pugi::xml_node vlan = vlans.append_child("vlan");
        WriteInteger(vlan, "id", number);
        WriteString(vlan, "name", name);
    }
    WriteString(port, "lldp", list.GetLLDPAsString());
    WriteString(port, "cdp", list.GetCDPAsString());
    pugi::xml_node devices = port.append_child("devices");
    for (int j = 0; j < list.Count(); ++j) {
        const TMappingItem& client = list[j];
        pugi::xml_node device = devices.append_child("device");
        WriteString(device, "mac", client.GetClientHWAsString());
        WriteString(device, "ip", client.ClientIP.GetAsString());
        WriteString(device, "name", client.HostName);
    }
}

} // namespace

std::string TMappingTree::GetRootName()
{
    std::string name = LowerCase("Veltrane");
    std::replace(name.begin(), name.end(), ' ', '-');
    return name;
}

void TMappingTree::SaveToXML(const std::string& fileName, TPipeWait pipeWait) const
{
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    pugi::xml_node root = doc.append_child(GetRootName().c_str());
    pugi::xml_node ports = root.append_child("ports");

    TReportFile file(fileName, pipeWait);
    TXMLFileWriter writer(file.Stream());
    if (Count() == 0) {
        doc.save(writer, "  ", pugi::format_indent, pugi::encoding_utf8);
    } else {
        // One port at a time, each printed at its depth and then dropped, so
        // that a large mapping never holds its whole document in memory.
        const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + GetRootName() + ">\n  <ports>\n";
        writer.write(head.data(), head.size());
        for (int i = 0; i < Count(); ++i) {
            pugi::xml_node port = ports.append_child("port");
            WritePort(port, LineKey(i), Line(i));
            port.print(writer, "  ", pugi::format_indent, pugi::encoding_utf8, 2);
            ports.remove_child(port);
        }
        const std::string tail = "  </ports>\n</" + GetRootName() + ">\n";
        writer.write(tail.data(), tail.size());
    }
    writer.Flush();
    file.Commit();
}

namespace {

void ReadPort(pugi::xml_node port, TMappingTree& tree)
{
    auto list = std::make_unique<TMappingList>();
    list->IfDescr = ReadString(port, "desc");
    list->IfSpeed = ReadInt64(port, "rate", 0);
    list->Duplex = static_cast<std::uint8_t>(ReadInteger(port, "duplex", 0) & 0xFF);
    list->IfOperStatus = ReadInteger(port, "status", 0);
    list->IfAdminStatus = ReadInteger(port, "status-admin", 0);
    list->InErrors = static_cast<std::uint32_t>(ReadInteger(port, "errors-in", 0));
    list->OutErrors = static_cast<std::uint32_t>(ReadInteger(port, "errors-out", 0));
    list->InDiscards = static_cast<std::uint32_t>(ReadInteger(port, "discards-in", 0));
    list->OutDiscards = static_cast<std::uint32_t>(ReadInteger(port, "discards-out", 0));
    if (const pugi::xml_node vlans = port.child("vlans"))
        for (const pugi::xml_node vlan : vlans.children())
            if (vlan.type() == pugi::node_element)
                list->VLANs[ReadInteger(vlan, "id", 0)] = ReadString(vlan, "name");
    // Saved as one text; kept as one line so that line breaks a device put
    // into a neighbour text come back as they were.
    list->LLDP.Add(ReadString(port, "lldp"));
    list->CDP.Add(ReadString(port, "cdp"));
    if (const pugi::xml_node devices = port.child("devices")) {
        for (const pugi::xml_node device : devices.children()) {
            if (device.type() != pugi::node_element)
                continue;
            auto client = std::make_unique<TMappingItem>();
            client->SetClientHWAsString(ReadString(device, "mac"));
            client->ClientIP.SetAsString(ReadString(device, "ip"));
            client->HostName = ReadString(device, "name");
            list->Add(std::move(client));
        }
    }
    tree.Add(TLineInfo::Create(ReadGuid(port, "guid", TGUID::Empty), ReadInteger(port, "id", 0)), std::move(list));
}

// The whole of a mapping file. Only a regular file is read: a pipe would keep the
// open waiting for a writer, and the window with it.
std::string ReadMappingFile(const std::string& fileName)
{
    std::string data;
    if (TReadError error; !ReadRegularFile(fileName, data, error))
        throw EFOpenError(std::string(error.Reading ? "Cannot read" : "Cannot open") + " file \"" + fileName +
                          "\". " + (error.Error == NotARegularFile ? "Not a regular file" : ErrnoText(error.Error)));
    return data;
}

} // namespace

void TMappingTree::LoadFromFile(const std::string& fileName)
{
    std::string data = ReadMappingFile(fileName);
    pugi::xml_document doc;
    const unsigned options = pugi::parse_default | pugi::parse_ws_pcdata_single;
    const pugi::xml_parse_result result =
        doc.load_buffer_inplace(data.data(), data.size(), options, pugi::encoding_auto);
    if (!result && result.status != pugi::status_no_document_element)
        throw EXMLError("Error reading XML file \"" + fileName + "\": " + result.description() + " at offset " +
                        std::to_string(result.offset));
    const pugi::xml_node root = doc.document_element();
    const std::string rootName = root ? root.name() : "";
    if (rootName != GetRootName())
        throw EXMLError("Unrecognised file header: " + rootName);

    TMappingTree loaded;
    if (const pugi::xml_node ports = root.child("ports"))
        for (const pugi::xml_node port : ports.children())
            if (port.type() == pugi::node_element)
                ReadPort(port, loaded);

    Clear();
    for (int i = 0; i < loaded.Count(); ++i)
        Add(loaded.LineKey(i), std::move(loaded.Values()[static_cast<std::size_t>(i)]));
}
