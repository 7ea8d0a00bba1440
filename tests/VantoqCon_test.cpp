// Runs the built command-line program and checks what a user or a script sees:
// standard output, standard error and the exit code.
#include "VantoqConRun.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Builds the exact text the program prints when it finds no -switch option. The name is spliced
// into the usage line and every example line, so a test can check how the program names itself.
std::string Usage(const std::string& name)
{
    return "Tervane Veltrane v1.0.0\n"
           "Usage: " + name + " -switch:connectionstring [-router:connectionstring] "
           "[-resolve -scannet -verbose -neighbr -output:filename]\n"
           "\n"
           "Where connectionstring is:\n"
           "\n"
           "For SNMPv1: hostname:1:community\n"
           "For SNMPv2: hostname:2:community\n"
           "For SNMPv3: hostname:3:username:(noAuthNoPriv|authNoPriv|authPriv)\n"
           "Add (md5|sha1):authpass for authNoPriv and authPriv\n"
           "Add (md5|sha1):authpass:(des|3des|aes):privpass for authPriv\n"
           "\n"
           "-resolve - resolve client host names\n"
           "-scannet - scan the current subnet for IP info; or\n"
           "-scannet x.x.x.x-y.y.y.y - scan the range for IP info\n"
           "-verbose - print device info and progress\n"
           "-neighbr - discover neighbouring devices [LLDP/CDP]\n"
           "-fullrow - don't replace repeating values in output with whitespace\n"
           "-column:name 1,name 2,... - only print the columns specified in the list\n"
           "-output:filename.(xml|htm|csv) - save mapping info to an XML, HTML or CSV file\n"
           "\n"
           "Examples:\n" +
           name + " -switch:10.0.0.100:1:korvid\n" +
           name + " -switch:10.0.0.100:2:korvid -router:10.0.0.200:2:korvid\n" +
           name + " -switch:10.0.0.100:3:admin:noAuthNoPriv\n" +
           name + " -switch:10.0.0.100:3:admin:authNoPriv:md5:tarvix\n" +
           name + " -switch:10.0.0.100:3:admin:authPriv:md5:tarvix:des:gravolint\n";
}

} // namespace

// Rows where no argument is a recognised -switch option: a double dash, a slash or no dash does
// not count, nor do -router or -column alone. Each row must print the usage to standard output,
// nothing to standard error, and exit with 0.
TEST(VantoqCon, WithoutSwitchPrintsUsage)
{
    using Args = std::vector<std::string>;
    const Args cases[] = {
        {},
        {"-verbose"},
        {"--switch:127.0.0.1:2:public"},
        {"/switch:127.0.0.1:2:public"},
        {"switch:127.0.0.1:2:public"},
        {"", "-router:127.0.0.1:4:x", "-column:VLAN"},
    };
    // vantoqcon is the name expected when the program runs under its usual path.
    const std::string usage = Usage("vantoqcon");
    for (const Args& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        const TRunResult r = RunProgram(args);
        EXPECT_EQ(r.out, usage);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.exitCode, 0);
    }
}

TEST(VantoqCon, UsageNamesTheProgramAsCalled)
{
    const TRunResult r = RunProgram({}, "/opt/Tools/My.VantoqCon-ÄB");
    // The expected name is the last component of the path with ASCII letters lowered:
    // My.VantoqCon-ÄB becomes my.vantoqcon-Äb, and the Ä stays as it is.
    EXPECT_EQ(r.out, Usage("my.vantoqcon-Äb"));
    EXPECT_EQ(r.exitCode, 0);
}

TEST(VantoqCon, BadConnectionStringPrintsItsMessage)
{
    // Every string names an address where this test listens (one of its own, so
    // that no other test run can be using it): nothing may arrive there, since a
    // bad string ends the run before any request.
    const std::string host = "127.9." + std::to_string((getpid() >> 8) & 0xFF) + "." +
                             std::to_string(1 + getpid() % 250);
    const int listener = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(161);
    inet_pton(AF_INET, host.c_str(), &addr.sin_addr);
    // A failed bind, as happens without root for a port below 1024, does not stop the rows; it is
    // reported after they run.
    const bool listening = bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    using Args = std::vector<std::string>;
    struct Case { Args args; std::string message; };
    // Each row must print only its message to standard output and exit with 1. Version x fails as
    // a number, while 0, 4, 7 and 9 are numbers out of range. -SWITCH in capitals still counts,
    // and the connection string may come as the next argument. In the last three rows, the switch
    // string's error is printed even when -router comes first.
    const Case cases[] = {
        {{"-switch"}, "Insufficient arguments"},
        {{"-switch", "-verbose"}, "Insufficient arguments"},
        {{"-switch:"}, "Insufficient arguments"},
        {{"-switch", ""}, "Insufficient arguments"},
        {{"-switch:" + host}, "Insufficient arguments"},
        {{"-switch:" + host + ":2"}, "Insufficient arguments"},
        {{"-switch:" + host + ":x:public"}, "Incorrect SNMP version number"},
        {{"-SWITCH:" + host + ":4:public"}, "Incorrect SNMP version value"},
        {{"-switch", host + ":0:public"}, "Incorrect SNMP version value"},
        {{"-switch:" + host + ":3:admin"}, "Insufficient arguments"},
        {{"-switch:" + host + ":3:admin:noauth"}, "Incorrect security mode"},
        {{"-switch:" + host + ":3:admin:authNoPriv:sha256:tarvix"}, "Incorrect hash name"},
        {{"-switch:" + host + ":3:admin:authPriv:md5:tarvix"}, "Insufficient arguments"},
        {{"-switch:" + host + ":3:admin:authPriv:md5:tarvix:rc4:gravolint"}, "Incorrect cipher name"},
        // The first -switch counts.
        {{"-switch:" + host + ":4:x", "-switch:" + host + ":2:public"}, "Incorrect SNMP version value"},
        // The router string is read after the switch string.
        {{"-switch:" + host + ":2:public", "-router"}, "Insufficient arguments"},
        {{"-router:" + host + ":7:x", "-switch:" + host + ":2:x:y"}, "Incorrect SNMP version value"},
        {{"-router:" + host + ":7:x", "-switch:" + host + ":9:x"}, "Incorrect SNMP version value"},
        {{"-router:" + host + ":2:x", "-switch:" + host + ":y:x"}, "Incorrect SNMP version number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const TRunResult r = RunProgram(c.args);
        EXPECT_EQ(r.out, c.message + "\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.exitCode, 1);
    }
    if (listening) {
        char buffer[2048];
        // MSG_DONTWAIT makes recv fail at once on an empty queue instead of blocking, so only a
        // queued datagram from the rows above passes this recv.
        EXPECT_LT(recv(listener, buffer, sizeof buffer, MSG_DONTWAIT), 0) << "a datagram was sent";
    } else {
        ADD_FAILURE() << "cannot listen on " << host << ":161 (needs root)";
    }
    close(listener);
}
