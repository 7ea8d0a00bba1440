#pragma once
// The accounts that tests act as: a user database of the tests' own, seen only by
// the test process and its children, in a mount namespace of their own where
// /etc/passwd and /etc/group are the machine's with these accounts added.

#include <sys/types.h>

#include <string>
#include <vector>

namespace TestSupport {

// alice, bob and lead: each with a private primary group of their name and number.
constexpr uid_t Alice = 40001, Bob = 40002, Lead = 40003;
// share: the team's group, listing alice, bob and lead.
constexpr gid_t Share = 40000;
// pairone and pairtwo share the primary group pair (40010), which lists nobody.
constexpr uid_t PairOne = 40011, PairTwo = 40012;
constexpr gid_t Pair = 40010;

// Puts the calling process (and what it starts from then on) in a mount namespace
// of its own whose /etc/passwd and /etc/group have the accounts above, and the lines
// given, added. "" when done, else why not (not root, no mount namespace).
std::string UseTestUsers(const std::string& morePasswd = {}, const std::string& moreGroup = {});

// Makes the calling process (single-threaded: a child) root in a user namespace of
// its own, with one of these id maps, and has the program read the maps again
// (FixActingUser). "" when done, else why not.
enum TNamespaceMap
{
    nmRootAlone,        // "0 0 1", as a container's root: every other id is unmapped
    nmRangeWithNobody,  // root and 40000-65535, which holds the test accounts and 65534
    nmNoMap             // no map at all: this process shows as the overflow id too
};
std::string EnterUserNamespace(TNamespaceMap map);

// An entry of an access ACL: 'u' (a user) or 'g' (a group), its id, and whether it
// may write (else it may read).
struct TAclEntry
{
    char Kind;
    unsigned Id;
    bool Writes;
};
// Gives path an access ACL: the owner's rw-, the file's group r-- (rw- with
// groupWrites), the entries, a mask of rw- and others' r--. False where it cannot.
bool SetAccessAcl(const std::string& path, const std::vector<TAclEntry>& entries, bool groupWrites);

} // namespace TestSupport
