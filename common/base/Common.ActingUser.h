#pragma once
// Whose the settings path is, and acting on it with that user's rights alone.
//
// The settings folder, the settings file and the MAC address history are the user's.
// Root running with a user's HOME (sudo -E) works on them as that user could, never
// as root: each step switches the file-system ids of the calling thread (its fsuid,
// fsgid and groups) to the user's and back (TActAsUser). Anyone else, and root with
// its own HOME, acts as it is.
//
// Who the user is, is found once, before any worker thread: HOME's owner, reached by
// the walk's own rule, with its primary group and groups from the user database.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// --- User namespaces ---------------------------------------------------------

// What the id maps of this process's user namespace say, read once (at the first use,
// or by FixActingUser). Only the identity map is the system's own namespace. In any
// other one, an owner that shows as the overflow id is nobody this process can know:
// every id the namespace does not map shows so, the outer root's included in a
// namespace that a user made, whatever 65534 maps to.
struct TUserNamespaceIds
{
    bool SystemNamespace = false;   // both maps are "0 0 4294967295"; without /proc, false
    uid_t OverflowUid = 65534;
    gid_t OverflowGid = 65534;
    // The groups this namespace maps, as ranges (first, count), where its gid_map
    // could be read; else every group counts as mapped.
    bool GroupMapRead = false;
    std::vector<std::pair<gid_t, gid_t>> MappedGroups;
};
const TUserNamespaceIds& UserNamespaceIds() noexcept;

// Whether this user namespace maps group: a group it does not map can grant nothing
// here, and the system refuses to set it.
bool IsMappedGroup(gid_t group) noexcept;

// Whether an owner shown so is no one (see TUserNamespaceIds): never the saver, never
// HOME's owner, never trusted as a folder's owner.
bool IsNoOne(uid_t owner) noexcept;
bool IsNoGroup(gid_t group) noexcept;

// How a box names the owner of a file: their name from the user database, else (no
// entry, or an owner that is no one) "user <number>". Never while switched.
std::string OwnerName(uid_t owner);

// The home folder that the user database gives uid; empty where it has no entry for
// them, or none that can be read.
std::string UserDatabaseHome(uid_t uid);

// --- The calling thread -------------------------------------------------------

// The thread's file-system user id, which the system checks files against.
uid_t ThreadFsUid() noexcept;
// The thread's effective capabilities, bit n for capability n; false where they
// cannot be read.
bool ThreadCapabilities(std::uint64_t& effective) noexcept;

// --- The acting user ---------------------------------------------------------

// Whether the user's primary group is theirs alone: it bears the user's name, lists
// no other member, and no account that the user database enumerates has it as its
// primary group but the user. Its write bit on a file of theirs then counts as the
// user's own.
enum TPrivateGroup : unsigned char { pgPrivate, pgShared, pgUnknown };

struct TActingUser
{
    uid_t Uid = 0;                // whose the settings path is
    gid_t Gid = 0;                // their primary group
    std::vector<gid_t> Groups;    // their groups, as the user database lists them
    bool Switch = false;          // root acting for another user: each step switches
    // Not empty: nothing on the settings path may be read or written, and why (the
    // owner of HOME is not in the user database, or not mapped here).
    std::string Refusal;
    TPrivateGroup PrimaryGroup = pgUnknown;
    // Root, and HOME leads to a folder of root's own (plain root, sudo -H). Where
    // root runs with any other HOME, or none, what the libraries keep under HOME is
    // not root's to write (Common.LibraryFolders).
    bool RootsOwnHome = false;
};

// The acting user for this process's HOME and effective user. Found at the first
// call (FixActingUser), and found again only where HOME or the effective user has
// changed since, which the programs never do; never called while switched.
std::shared_ptr<const TActingUser> ActingUser();
// Reads the user namespace's id maps and finds the acting user now. Called at start,
// before any worker thread (and by a process that has entered another namespace).
void FixActingUser();

// Acts as the acting user on the calling thread, for one step on the settings path,
// until the object goes. While it lives the thread does that step only: no box, no
// event loop, no log line, no look-up in the user database, no new thread and no
// fork; asynchronous signals are blocked. Where the switch cannot be made in full
// (and read back: ids, groups, no file-system capabilities left), Error() is EACCES
// and the thread acts as it was: the step counts as refused and is not done. Where
// the ids cannot be given back, the program stops.
class TActAsUser
{
public:
    TActAsUser() noexcept;
    ~TActAsUser();
    TActAsUser(const TActAsUser&) = delete;
    TActAsUser& operator=(const TActAsUser&) = delete;

    // 0, or EACCES when the step may not be done.
    int Error() const noexcept { return FError; }
    // Where the switch itself could not be made (the user was found and may be acted
    // for): "Cannot act as <user> here. " and the cause; else empty. The thread acts
    // as itself then, so the user's name may be looked up.
    std::string ErrorText() const;

private:
    bool Enter(const TActingUser& user) noexcept;
    void Leave() noexcept;

    int FError = 0;
    uid_t FUser = 0;
    const char* FCause = nullptr;   // why the switch failed, with the error number FCauseError where not 0
    int FCauseError = 0;
    gid_t FGroup = 0;
    bool FSwitched = false;
    bool FGroupsChanged = false;
    bool FSignalsBlocked = false;
    unsigned FOldUid = 0;
    unsigned FOldGid = 0;
    std::vector<gid_t> FOldGroups;
    unsigned char FOldMask[128] = {};   // the thread's signal mask (sigset_t)
};
