/*
 * Writes the debug archive: a ZIP file that minizip fills through a stream this code opens itself,
 * plus an in-memory message log. WriteBytes adds a deflated entry at once and flushes it to disk.
 * WriteMessage appends a time-stamped line to FBuffer, and FlushBuffers stores that buffer as
 * "messages.txt" and closes the archive. FLock guards the archive, its path, the buffer and the
 * name set, while FEnabled is an atomic flag read without the lock. While a TDebugCapture scope is
 * active on a thread, the thread-local GCapture diverts that thread's writes into the capture
 * until Replay hands them on.
 */
#include "Common.Debug.h"

#include "Common.Handles.h"

#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// minizip opens its own file by name, which would follow a link planted at the
// path; instead it is handed the stream we opened ourselves.
voidpf OpenGivenStream(voidpf opaque, const void*, int)
{
    // opaque is the FILE* that Open stored in io.opaque; the file name and mode minizip passes are
    // ignored.
    return opaque;
}

// minizip's date takes the full year, so 1900 is added to tm_year, while tm_mon stays zero-based
// as tm gives it.
zip_fileinfo EntryInfoNow()
{
    zip_fileinfo info{};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    info.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
    info.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
    info.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
    info.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
    info.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
    info.tmz_date.tm_year = static_cast<uInt>(local.tm_year + 1900);
    return info;
}

std::string TimeOfDayText()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    // strftime returns 0 when the text does not fit, and then the time is left empty.
    const std::size_t n = std::strftime(text, sizeof text, "%X", &local);
    return std::string(text, n);
}

// The capture that takes this thread's writes, if any.
thread_local TDebugCapture* GCapture = nullptr;

// Registered with atexit by DebugFile, because that instance is never destroyed and so its
// destructor never flushes.
void FlushAtExit()
{
    try {
        DebugFile().FlushBuffers();
    } catch (const std::exception& e) {
        // The program is ending: standard output is the only place left.
        std::printf("%s\n", e.what());
        std::fflush(stdout);
    }
}

} // namespace

struct TDebugFile::TZipHandle
{
    zipFile Zip = nullptr;
    std::FILE* File = nullptr;   // owned by Zip once it is open
};

// Once Zip is open, zipClose also closes File, so exactly one of the two is closed; fclose covers
// a stream opened before zipOpen2_64 failed.
void TDebugFile::TZipCloser::operator()(TZipHandle* handle) const noexcept
{
    if (handle->Zip != nullptr)
        zipClose(handle->Zip, nullptr);
    else if (handle->File != nullptr)
        std::fclose(handle->File);
    delete handle;
}

const std::string TDebugFile::NamePrefix;

TDebugFile::TDebugFile() = default;

TDebugFile::~TDebugFile()
{
    try {
        FlushBuffers();
    } catch (...) {
        // Never throw from a destructor; the archive is incomplete either way.
    }
}

std::string TDebugFile::DefaultPath()
{
    char buffer[4096];
    // readlink does not append a terminator, so the path is built from the returned length n.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        throw EDebugFileError("Cannot find the program's path for the debug archive: " + ErrnoText(errno));
    std::string path(buffer, static_cast<std::size_t>(n));
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = path.rfind('.');
    // Only a dot inside the file name counts: "/opt/x/app.bin" gives "/opt/x/app.zip", while
    // "/opt/a.d/app" keeps its folder's dot and gives "/opt/a.d/app.zip".
    if (dot != std::string::npos && dot > nameStart)
        path.erase(dot);
    return path + ".zip";
}

void TDebugFile::SetEnabled(bool value)
{
    if (value) {
        // Open closes any archive already open first, so enabling again starts a fresh archive at
        // the same path.
        Open(DefaultPath());
    } else {
        std::lock_guard<std::mutex> guard(FLock);
        CloseLocked();
    }
}

void TDebugFile::Open(const std::string& path)
{
    std::lock_guard<std::mutex> guard(FLock);
    // Completes the previous archive first; if that fails, the error is raised and no new archive
    // is made.
    CloseLocked();

    // Remove whatever is at the path (an earlier archive, or a link that must
    // not be followed), then insist on creating a fresh file: a link planted
    // in between makes the creation fail instead of writing through it.
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
        const int error = errno;
        throw EDebugFileError("Cannot replace the debug archive " + path + ": " + ErrnoText(error));
    }
    // The mode 0600 leaves the archive readable by its owner only.
    TFileHandle fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.IsOpen()) {
        const int error = errno;
        throw EDebugFileError("Cannot create the debug archive " + path + ": " + ErrnoText(error));
    }
    // The handle exists before fdopen so that any later throw closes the stream through
    // TZipCloser.
    std::unique_ptr<TZipHandle, TZipCloser> handle(new TZipHandle);
    handle->File = fdopen(fd.Get(), "wb");
    if (handle->File == nullptr) {
        const int error = errno;
        throw EDebugFileError("Cannot create the debug archive " + path + ": " + ErrnoText(error));
    }
    // Released only after fdopen succeeded; on failure fd still holds the descriptor.
    fd.Release();   // the stream owns it now

    zlib_filefunc64_def io{};
    fill_fopen64_filefunc(&io);
    io.zopen64_file = OpenGivenStream;
    io.opaque = handle->File;
    handle->Zip = zipOpen2_64(path.c_str(), APPEND_STATUS_CREATE, nullptr, &io);
    if (handle->Zip == nullptr)
        throw EDebugFileError("Cannot create the debug archive " + path);

    // FEnabled is set last, after FZip holds the open archive, so a writer that sees it true under
    // the lock finds the archive in place.
    FZip = std::move(handle);
    FEntryNames.clear();
    FPath = path;
    FEnabled.store(true, std::memory_order_release);
}

void TDebugFile::CloseLocked()
{
    // Cleared first so that lock-free GetEnabled callers stop writing; FZip is moved out so it is
    // empty even when zipClose fails.
    FEnabled.store(false, std::memory_order_release);
    if (!FZip)
        return;
    std::unique_ptr<TZipHandle, TZipCloser> handle = std::move(FZip);
    const int rc = zipClose(handle->Zip, nullptr);
    // Both pointers are nulled so that TZipCloser does not close the stream a second time.
    handle->Zip = nullptr;
    handle->File = nullptr;   // zipClose closed it
    if (rc != ZIP_OK)
        throw EDebugFileError("Cannot complete the debug archive " + FPath);
}

void TDebugFile::WriteMessage(std::string_view message)
{
    // With NamePrefix empty, a line reads " <time> <message>" plus a newline; a captured line
    // keeps the time at which it was written.
    std::string line = NamePrefix;
    line += ' ';
    line += TimeOfDayText();
    line += ' ';
    line += message;
    line += '\n';
    // Only a capture made for this same archive takes the line.
    if (GCapture != nullptr && &GCapture->FFile == this) {
        GCapture->FItems.push_back({true, {}, {}, std::move(line)});
        return;
    }
    AppendMessageLine(line);
}

void TDebugFile::AppendMessageLine(const std::string& line)
{
    std::lock_guard<std::mutex> guard(FLock);
    FBuffer += line;
}

void TDebugFile::WriteBytes(std::span<const std::uint8_t> data, std::string_view name, std::string_view owner)
{
    // Checked before capturing, so a disabled archive keeps no bytes; Replay checks again before
    // writing them.
    if (!GetEnabled())
        return;
    if (GCapture != nullptr && &GCapture->FFile == this) {
        GCapture->FItems.push_back(
            {false, std::string(name), std::string(owner), std::string(data.begin(), data.end())});
        return;
    }
    AddEntryIfOpen(name, owner, data);
}

void TDebugFile::AddEntryIfOpen(std::string_view name, std::string_view owner, std::span<const std::uint8_t> data)
{
    std::lock_guard<std::mutex> guard(FLock);
    // Checked again under the lock, because a close may happen between GetEnabled and this point.
    if (!FZip)
        return;
    AddEntry(UniqueEntryNameLocked(name, owner), data.data(), data.size());
}

// For example, name "T.bin" with owner "h VLAN 10" gives "-T.bin" first, then "-T (h VLAN
// 10).bin", then "-T (h VLAN 10, 2).bin". An empty owner gives "-T (2).bin" on the second use. The
// owner is cleaned only in these suffixed names.
std::string TDebugFile::UniqueEntryNameLocked(std::string_view name, std::string_view owner)
{
    std::string entry = NamePrefix + "-" + std::string(name);
    if (FEntryNames.insert(entry).second)
        return entry;
    // The owner comes from user input (a host name): nothing in it may act as a
    // folder separator or a control character when the archive is unpacked.
    std::string whose;
    for (const char c : owner)
        whose += c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '_' : c;
    const std::size_t dot = name.rfind('.');
    // Without a dot, substr with npos keeps the whole name, and the extension stays empty.
    const std::string_view stem = name.substr(0, dot);
    const std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
    // Each pass makes a name not tried before, so the loop ends at the first name the set lacks.
    for (int n = whose.empty() ? 2 : 1;; ++n) {
        std::string tag = whose;
        if (n > 1)
            tag += (tag.empty() ? "" : ", ") + std::to_string(n);
        entry = NamePrefix + "-" + std::string(stem) + " (" + tag + ")" + std::string(extension);
        if (FEntryNames.insert(entry).second)
            return entry;
    }
}

void TDebugFile::WriteBytes(std::string_view data, std::string_view name, std::string_view owner)
{
    WriteBytes(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()), name,
               owner);
}

// The caller holds FLock and FZip is open. Sizes of 0xFFFFFFFF and up are written with the zip64
// flag.
void TDebugFile::AddEntry(std::string_view name, const void* data, std::size_t size)
{
    const std::string entryName(name);
    const zip_fileinfo info = EntryInfoNow();
    const int zip64 = size >= 0xFFFFFFFFu ? 1 : 0;
    bool ok = zipOpenNewFileInZip64(FZip->Zip, entryName.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                    Z_DEFLATED, Z_DEFAULT_COMPRESSION, zip64) == ZIP_OK;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t done = 0;
    while (ok && done < size) {
        // At most 1 MiB per call, since zipWriteInFileInZip takes an unsigned length.
        const std::size_t chunk = std::min<std::size_t>(size - done, 1u << 20);
        ok = zipWriteInFileInZip(FZip->Zip, bytes + done, static_cast<unsigned>(chunk)) == ZIP_OK;
        done += chunk;
    }
    // The entry is closed even after a failed write, so the next entry does not start inside an
    // open one.
    const bool closed = zipCloseFileInZip(FZip->Zip) == ZIP_OK;
    // Entries go to disk as they come, so a run that dies keeps what it wrote.
    if (ok && closed)
        ok = std::fflush(FZip->File) == 0;
    if (!ok || !closed)
        throw EDebugFileError("Cannot write " + entryName + " to the debug archive " + FPath);
}

// After this GetEnabled is false, so a second call, as from the destructor or from FlushAtExit,
// does nothing. FBuffer is not cleared, so GetMessages still returns the log.
void TDebugFile::FlushBuffers()
{
    if (!GetEnabled())
        return;
    std::lock_guard<std::mutex> guard(FLock);
    if (!FZip)
        return;
    try {
        AddEntry("messages.txt", FBuffer.data(), FBuffer.size());
    } catch (...) {
        // The archive is closed even when the log could not be added; a close error is dropped,
        // and the write error is raised again.
        try {
            CloseLocked();
        } catch (...) {
        }
        throw;
    }
    CloseLocked();
}

std::string TDebugFile::GetMessages() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FBuffer;
}

// ---- TDebugCapture ----

TDebugCapture::TScope::TScope(TDebugCapture& capture) noexcept : FPrevious(GCapture)
{
    // The previous capture is kept so that scopes nest; the destructor puts it back.
    GCapture = &capture;
}

TDebugCapture::TScope::~TScope()
{
    GCapture = FPrevious;
}

void TDebugCapture::Replay()
{
    std::vector<TItem> items;
    // Swapped out first, so FItems is empty even when a write throws; the items not yet written
    // are then dropped.
    items.swap(FItems);
    for (const TItem& item : items) {
        if (item.Message)
            FFile.AppendMessageLine(item.Data);
        else if (FFile.GetEnabled())
            FFile.AddEntryIfOpen(item.Name, item.Owner, std::span<const std::uint8_t>(
                                                 reinterpret_cast<const std::uint8_t*>(item.Data.data()), item.Data.size()));
    }
}

TDebugFile& DebugFile()
{
    // Never destroyed: a thread or a late destructor that logs after the end
    // of main still finds a valid object. The archive is completed at exit.
    static TDebugFile* const instance = [] {
        auto* created = new TDebugFile;
        std::atexit(FlushAtExit);
        return created;
    }();
    return *instance;
}

void EnableDebugFileFromCmdLine(const TCmdLineArgs& args)
{
    // The flag must be exactly "-debug", in any letter case; errors from Open pass to the caller.
    if (FindCmdLineFlag(args, "debug"))
        DebugFile().SetEnabled(true);
}
