#include "Common.HWDB.h"

#include "AssocList.h"
#include "Common.Debug.h"
#include "Common.Files.h"
#include "Common.MainData.h"
#include "Common.Reporting.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// ---- The file ----

// The file records which device was on which port and when, so it is its owner's
// only: created so, and closed to others when an older file, or its write-ahead log
// and shared-memory index, was left open. SQLite gives new journal files the main
// file's mode and puts them beside the file at the end of a link, so it is that
// file which is created and closed. A file that exists is never opened here:
// closing the descriptor would drop the locks that other connections of this
// process hold on it. 0, or why the links at fileName may not be followed (another
// user's link in a shared sticky folder, a circle).
int KeepOwnerOnly(const std::string& fileName)
{
    std::string target;
    if (int error = 0; !ResolveSaveTarget(fileName, target, error))
        return error;
    const int fd = ::open(target.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    for (const char* suffix : {"", "-wal", "-shm"})
        RestrictToOwner(target + suffix);
    return 0;
}

std::string DefaultShortTime(const TDateTime& value)
{
    int year, month, day, hour, minute, second;
    value.Decode(year, month, day, hour, minute, second);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", hour, minute);
    return text;
}

} // namespace

THWDBClock& HWDBClock()
{
    static THWDBClock clock;
    return clock;
}

// ---- THWDBFile ----

THWDBFile::THWDBFile() : THWDBFile(GetFileName(), true) {}

THWDBFile::THWDBFile(const std::string& fileName) : THWDBFile(fileName, false) {}

THWDBFile::THWDBFile(const std::string& fileName, bool usersFolder) : TSQLiteDB(fileName, false)
{
    // In the user's own folder, a history or companion file that someone else put
    // there (a link to a file of their choosing) is never opened, whatever the
    // folder's mode is or was.
    if (usersFolder)
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            if (const int error = CheckPrivateFolderEntry(fileName + suffix); error != 0)
                RaiseException(SQLITE_CANTOPEN, (fileName + suffix + ": " + std::strerror(error == OwnedByAnotherUser ? EACCES : error)).c_str());
    // SQLite would follow a link that saves refuse; the history is not opened then.
    if (fileName != ":memory:")
        if (const int error = KeepOwnerOnly(fileName); error != 0)
            RaiseException(SQLITE_CANTOPEN, (fileName + ": " + std::strerror(error)).c_str());
    Open();
}

std::string THWDBFile::GetFileName()
{
    return GetSettingsFolder() + "/Veltrane.db";
}

void THWDBFile::InitSchema()
{
    SetBusyTimeout(10000);
    ExecSQL("PRAGMA temp_store = 2");
    ExecSQL("PRAGMA foreign_keys = ON");
    ExecSQL("PRAGMA journal_mode = WAL");
    ExecSQL("PRAGMA synchronous = NORMAL");
    ExecSQL("CREATE TABLE IF NOT EXISTS HWADDR (\n"
            "HWADDR CHAR(12) PRIMARY KEY NOT NULL)\n");
    ExecSQL("CREATE TABLE IF NOT EXISTS HISTORY (\n"
            "ID INTEGER PRIMARY KEY NOT NULL,\n"
            "SEEN DATETIME NOT NULL,\n"
            "SWITCH TEXT NOT NULL,\n"
            "PORTNO TEXT NOT NULL,\n"
            "IPADDR TEXT,\n"
            "HWADDR CHAR(12) REFERENCES HWADDR(HWADDR)\n"
            "ON UPDATE CASCADE ON DELETE CASCADE)\n");
    ExecSQL("CREATE UNIQUE INDEX IF NOT EXISTS HISTORY_UNIQUE ON HISTORY(HWADDR, SWITCH, PORTNO, SEEN)");
}

void THWDBFile::WriteInfo(const TMappingTree& tree, const std::string& switchName)
{
    const auto isRecorded = [](const TMappingItem& item) {
        return item.ClientHW != THWAddr::Zero && item.ClientHW != THWAddr::Broadcast;
    };
    BeginTrans();
    try {
        OpenQuery("INSERT OR IGNORE INTO HWADDR VALUES(:HWADDR)");
        tree.GetItems(isRecorded, [&](const TLineInfo&, const TMappingItem& item) {
            SetParamByNameAsString("HWADDR", item.ClientHW.GetAsString());
            Exec();
        });
        FreeQuery();

        OpenQuery("INSERT OR REPLACE INTO HISTORY (HWADDR, SWITCH, PORTNO, SEEN, IPADDR) "
                  "VALUES(:HWADDR, :SWITCH, :PORTNO, :SEEN, :IPADDR)");
        // A line of a stored device records that device's switch; runs feed their
        // lines with the empty GUID, so they record the name given.
        const TGUID* lastDevice = nullptr;
        const std::string* lineSwitch = &switchName;
        tree.GetItems(isRecorded, [&](const TLineInfo& line, const TMappingItem& item) {
            if (lastDevice == nullptr || *lastDevice != line.DeviceID) {
                lastDevice = &line.DeviceID;
                TDeviceItem* device = nullptr;
                lineSwitch = MainData().Devices.FindGuid(line.DeviceID, device) ? &device->SwitchAuth.HostName
                                                                                   : &switchName;
            }
            SetParamByNameAsString("HWADDR", item.ClientHW.GetAsString());
            SetParamByNameAsString("SWITCH", *lineSwitch);
            SetParamByNameAsString("PORTNO", std::to_string(line.IfIndex));
            SetParamByNameAsDateTime("SEEN", HWDBClock().Now());
            if (item.ClientIP.GetIsZero())
                ParamByNameSetNull("IPADDR");
            else
                SetParamByNameAsString("IPADDR", item.ClientIP.GetAsString());
            Exec();
        });
        FreeQuery();
        CommitTrans();
    } catch (const std::exception& e) {
        AbandonWrite(e.what());
    } catch (...) {
        AbandonWrite("unknown exception");
    }
}

void THWDBFile::AbandonWrite(const char* reason) noexcept
{
    ReleaseStatementNoThrow();
    try {
        RollbackTrans();
    } catch (...) {
        // Closing the connection rolls back whatever is still open.
    }
    try {
        DebugFile().WriteMessage(std::string("Error writing the MAC address history: ") + reason);
    } catch (...) {
    }
}

// ---- Reading back ----

void THWDBDict::LoadMaster()
{
    FItems.clear();
    TItems items;
    THWDBFile db;
    db.OpenQuery("SELECT HWADDR FROM HWADDR");
    while (db.Next()) {
        const THWAddr mac(db.GetFieldByNameAsString("HWADDR"));
        if (!items.try_emplace(mac, std::make_unique<THWDBList>()).second)
            throw EListError("Duplicates not allowed");
    }
    db.FreeQuery();
    FItems = std::move(items);
}

THWDBList* THWDBDict::Find(const THWAddr& mac) const
{
    const auto it = FItems.find(mac);
    return it != FItems.end() ? it->second.get() : nullptr;
}

void THWDBList::LoadDetail(const THWAddr& mac)
{
    FItems.clear();
    std::vector<THWDBItem> items;
    THWDBFile db;
    db.OpenQuery("SELECT * FROM HISTORY WHERE HWADDR = :HWADDR ORDER BY SEEN DESC");
    db.SetParamByNameAsString("HWADDR", mac.GetAsString());
    while (db.Next()) {
        THWDBItem& item = items.emplace_back();
        item.Switch = db.GetFieldByNameAsString("SWITCH");
        item.Port = db.GetFieldByNameAsString("PORTNO");
        const std::string ip = db.GetFieldByNameAsString("IPADDR");
        std::uint32_t v4 = 0;
        TIn6_addr v6{};
        if (TryStrToIPv4(ip, v4))
            item.IPAddr = TIPAddr(v4);
        else if (TryStrToIPv6(ip, v6))
            item.IPAddr = TIPAddr(v6);
        item.Seen = db.GetFieldByNameAsDateTime("SEEN");
    }
    db.FreeQuery();
    FItems = std::move(items);
}

// ---- Texts of the history window ----

std::string THWDBItem::GetSeenAsString() const
{
    const THWDBClock& clock = HWDBClock();
    const TDateTime now = clock.Now();
    const auto shortTime = [&] { return clock.ShortTime ? clock.ShortTime(Seen) : DefaultShortTime(Seen); };
    if (Seen.Date() == now.Date())
        return "Today " + shortTime();
    if (Seen.Date() == now.Date() - std::chrono::days(1))
        return "Yesterday " + shortTime();
    auto span = now.Value() - Seen.Value();
    if (span < span.zero())
        span = -span;
    return std::to_string(std::chrono::floor<std::chrono::days>(span).count()) + " days ago";
}

std::string THWDBItem::GetPortAsString() const
{
    std::string text = Port;
    CommentList().WrapComment(Port + "@" + Switch, TGUID::Empty, text);
    return text;
}

std::string THWDBItem::GetHostAsString() const
{
    if (IPAddr.GetIsZero())
        return {};
    const std::string address = IPAddr.GetAsString();
    std::string text = address;
    CommentList().WrapComment(address, TGUID::Empty, text);
    return text;
}
