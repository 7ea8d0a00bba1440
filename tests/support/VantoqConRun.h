#pragma once
// Runs the built command-line program (optionally inside a network namespace, through
// "ip netns exec") and collects standard output, standard error and the exit code.

#include "TestSupport.h"

#include <string>
#include <utility>
#include <vector>

namespace {

struct TRunResult
{
    std::string out;
    std::string err;
    int exitCode = -1;
};

// netns: run inside that namespace (the program then sees its /etc/netns files).
TRunResult RunProgram(const std::vector<std::string>& args, const std::string& argv0 = VANTOQCON_PATH,
                      const std::string& netns = {})
{
    std::vector<std::string> argv;
    if (!netns.empty())
        argv = {"/usr/sbin/ip", "netns", "exec", netns, VANTOQCON_PATH};
    else
        argv = {argv0};
    argv.insert(argv.end(), args.begin(), args.end());
    TestSupport::TChildResult run = TestSupport::RunChild(argv, netns.empty() ? VANTOQCON_PATH : "");
    return {std::move(run.Out), std::move(run.Err), run.ExitCode};
}

} // namespace
