// Runs the built command-line program and checks what a user or a script sees:
// standard output, standard error and the exit code.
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

struct TRunResult
{
    std::string out;
    std::string err;
    int exitCode = -1;
};

TRunResult RunProgram(const std::vector<std::string>& args, const std::string& argv0 = VANTOQCON_PATH)
{
    int outPipe[2];
    int errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0)
        throw std::runtime_error("pipe failed");

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(argv0.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        close(outPipe[0]);
        close(outPipe[1]);
        close(errPipe[0]);
        close(errPipe[1]);
        execv(VANTOQCON_PATH, argv.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);

    TRunResult result;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, 30000) <= 0)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (const pollfd& f : fds)
        if (f.fd >= 0)
            close(f.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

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
    const bool listening = bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    using Args = std::vector<std::string>;
    struct Case { Args args; std::string message; };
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
        EXPECT_LT(recv(listener, buffer, sizeof buffer, MSG_DONTWAIT), 0) << "a datagram was sent";
    } else {
        ADD_FAILURE() << "cannot listen on " << host << ":161 (needs root)";
    }
    close(listener);
}
