#pragma once
// Saving a file by replacing it whole (a temporary file beside it, renamed over it)
// and keeping the user's private files private.

#include <string>
#include <string_view>

// The file that a save to path replaces: path itself or, where path is a symbolic
// link, the file at the end of its links (which need not exist yet), so that the
// link stays and the file it names gets the new content. A relative link counts
// from the link's folder. Links are followed only where the kernel would follow
// them: in a folder that anyone may write to and that is sticky (/tmp), only the
// saving user's links and the folder owner's, for root too. False with the error
// number when the links cannot or may not be followed (ELOOP for a circle of
// links, EACCES for another user's link in such a folder).
bool ResolveSaveTarget(const std::string& path, std::string& target, int& error);

// A temporary path beside target: target's folder, then target's name and suffix.
// The name is cut short (never inside a UTF-8 character) where the whole would
// pass the folder's limit on name length or the system's limit on path length,
// so the temporary name fits whenever target's does.
std::string TemporaryPathBeside(const std::string& target, std::string_view suffix);

// Takes the group's and others' permissions from path when it is a regular file
// or a folder that the user owns. A link is followed as ResolveSaveTarget follows
// it, and the file or folder at its end is treated so; a link that may not be
// followed, anything else, and a path that does not exist, are left alone. The
// file is changed by name and never opened, so the locks this process holds on it
// stay.
void RestrictToOwner(const std::string& path) noexcept;
