#pragma once
// The debug archive: a ZIP file beside the executable that collects table-walk
// logs and table dumps as they come, plus a time-stamped message log kept in
// memory and added as "messages.txt" when the archive is flushed at the end.
// Without "-debug" nothing touches the disk, but messages are still collected.

#include "Common.CmdLine.h"
#include "Common.Exceptions.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// Creating or writing the archive failed.
class EDebugFileError : public Exception
{
public:
    using Exception::Exception;
};

class TDebugCapture;

class TDebugFile
{
public:
    // Put before every entry name and log line; never assigned, so entry names
    // begin with "-" and log lines with a blank.
    static const std::string NamePrefix;

    TDebugFile();
    // Flushes (so "messages.txt" is the last entry); never throws.
    ~TDebugFile();
    TDebugFile(const TDebugFile&) = delete;
    TDebugFile& operator=(const TDebugFile&) = delete;

    // Safe to call from any thread without the lock.
    bool GetEnabled() const noexcept { return FEnabled.load(std::memory_order_acquire); }
    // True creates the archive at DefaultPath(), false closes it.
    void SetEnabled(bool value);
    // Creates a new archive at path, replacing whatever was there; a symbolic
    // link at path is replaced, never followed. EDebugFileError on failure.
    void Open(const std::string& path);
    const std::string& GetPath() const noexcept { return FPath; }

    // Appends one line to the in-memory log, enabled or not.
    void WriteMessage(std::string_view message);
    // Adds one deflated entry "-" + name when enabled; nothing otherwise. Every entry
    // keeps a name of its own, so that unpacking loses none: a name already in the
    // archive gets, before its extension, whose entry it is (owner, for example the
    // device and its VLAN: "-TpFdbTable (10.0.0.1 VLAN 10).bin"), and a number when
    // that is taken too.
    void WriteBytes(std::span<const std::uint8_t> data, std::string_view name, std::string_view owner = {});
    void WriteBytes(std::string_view data, std::string_view name, std::string_view owner = {});
    // When enabled: adds the log as "messages.txt" and closes the archive.
    void FlushBuffers();

    // The log collected so far (tests, and the desktop program's views).
    std::string GetMessages() const;

    // The running executable's path with its extension replaced by ".zip"
    // (appended when the file name has none).
    static std::string DefaultPath();

private:
    friend class TDebugCapture;
    struct TZipHandle;
    struct TZipCloser { void operator()(TZipHandle* zip) const noexcept; };

    void AddEntry(std::string_view name, const void* data, std::size_t size);
    void CloseLocked();
    void AppendMessageLine(const std::string& line);
    void AddEntryIfOpen(std::string_view name, std::string_view owner, std::span<const std::uint8_t> data);
    std::string UniqueEntryNameLocked(std::string_view name, std::string_view owner);

    mutable std::mutex FLock;   // guards everything below but FEnabled
    std::atomic<bool> FEnabled{false};
    std::unique_ptr<TZipHandle, TZipCloser> FZip;
    std::string FPath;
    std::string FBuffer;   // the message log, UTF-8
    std::unordered_set<std::string> FEntryNames;   // of the open archive
};

// Holds back what one thread writes to an archive, so that work done side by side
// reaches the archive in the order in which a run one after another would have
// written it. While a capture is started on a thread, that thread's WriteBytes and
// WriteMessage calls on the capture's archive are kept here (messages with the time
// they were written); Replay hands them to the archive in their order. One capture
// may be started and stopped on several threads in turn, never on two at once.
class TDebugCapture
{
public:
    explicit TDebugCapture(TDebugFile& file) noexcept : FFile(file) {}
    TDebugCapture(const TDebugCapture&) = delete;
    TDebugCapture& operator=(const TDebugCapture&) = delete;

    // Keeps this thread's writes to the archive until the scope ends.
    class TScope
    {
    public:
        explicit TScope(TDebugCapture& capture) noexcept;
        ~TScope();
        TScope(const TScope&) = delete;
        TScope& operator=(const TScope&) = delete;

    private:
        TDebugCapture* FPrevious;
    };

    // Writes what was kept to the archive and forgets it; any thread.
    void Replay();

private:
    friend class TDebugFile;
    struct TItem
    {
        bool Message = false;   // a formatted log line, else an entry
        std::string Name;
        std::string Owner;
        std::string Data;
    };
    TDebugFile& FFile;
    std::vector<TItem> FItems;
};

// The process-wide archive, created on first use (never by a static
// initialiser) and flushed when the process ends normally.
TDebugFile& DebugFile();

// For main: switches the archive on when "-debug" is among the arguments.
// A failure raises EDebugFileError, whose message main prints before exit 1.
void EnableDebugFileFromCmdLine(const TCmdLineArgs& args);
