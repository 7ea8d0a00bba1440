#pragma once
// Saving a file by replacing it whole (a temporary file beside it, renamed over it)
// and keeping the user's private files private.

#include <string>
#include <string_view>

// The file that a save to path replaces: path with every symbolic link on the way
// (in its folder part as at its end) replaced by the link's text, so that the link
// stays and the file it names gets the new content; that file need not exist yet.
// A relative link counts from the link's folder. Links are followed only where the
// kernel would follow them: in a folder that anyone may write to and that is
// sticky (/tmp), only the saving user's links and the folder owner's, for root too;
// the rule holds for every link met, those in a link's own text included. False
// with the error number when the links cannot or may not be followed (ELOOP for a
// circle of links, EACCES for another user's link in such a folder).
bool ResolveSaveTarget(const std::string& path, std::string& target, int& error);

// A temporary path beside target: target's folder, then target's name and suffix.
// The name is cut short (never inside a UTF-8 character) where the whole would
// pass the folder's limit on name length or the system's limit on path length,
// so the temporary name fits whenever target's does.
std::string TemporaryPathBeside(const std::string& target, std::string_view suffix);

// Takes the group's and others' permissions from path when it is a regular file
// or a folder that the user owns. A link is followed as ResolveSaveTarget follows
// it, and a file at its end is treated so; a folder at its end keeps its mode (it
// is the place its owner chose, not ours). A link that may not be followed,
// anything else, and a path that does not exist, are left alone. The file is
// changed by name and never opened, so the locks this process holds on it stay.
void RestrictToOwner(const std::string& path) noexcept;

// For a folder that is the user's alone (the settings folder), whatever its mode is
// or was: 0 when the entry at path, not followed, is missing or belongs to the
// user, to the folder's owner or to root; EACCES when someone else put it there,
// so that it is neither read, nor followed, nor written through; else the error
// number of the look.
int CheckPrivateFolderEntry(const std::string& path) noexcept;

// Why ReadRegularFile failed: whether the open or the read, and the error number,
// NotARegularFile for a pipe, a device or a socket (EISDIR for a folder).
constexpr int NotARegularFile = -1;
struct TReadError
{
    bool Reading = false;
    int Error = 0;
};
// Reads the whole of the regular file at path into data; false with the cause
// otherwise (ENOENT when there is no such file). It never waits: a pipe would keep
// a plain open waiting for a writer, and a device may act on being opened, so what
// the name shows is checked before the open, and what was opened once more (the
// name may lead elsewhere by then) with an open that does not wait.
bool ReadRegularFile(const std::string& path, std::string& data, TReadError& error);
