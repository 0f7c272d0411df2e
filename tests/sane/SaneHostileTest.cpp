// The backend under a careless or hostile client: the C client HostileClient.c, loading the
// backend as SANE's dll backend does, run once per case in a process of its own (a program that
// ends with a scanner open is a case of its own), on each way to the simulated scanner.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <string>
#include <vector>

extern char** environ;

namespace {

struct ClientCase {
    const char* Name;
    const char* Run;  // the client's case
    const char* Items;  // SANE_VISTREL_SIMULATE
};

const ClientCase ClientCases[] = {
    {"ExitWithTheScannerOpen", "exit-open", "holder=in"},
    {"ExitWithTheScannerOpenThroughV4l2", "exit-open", "holder=in,via=v4l2"},
    {"ExitWithTheScannerOpenOverUsb", "exit-open", "holder=in,via=usb"},
    {"ExitInTheMiddleOfTheRows", "exit-scanning", "model=first,holder=in"},
    {"ExitInTheMiddleOfTheRowsThroughV4l2", "exit-scanning", "model=first,holder=in,via=v4l2"},
    {"ExitInTheMiddleOfTheRowsOverUsb", "exit-scanning", "model=first,holder=in,via=usb"},
    {"ExitInTheMiddleOfAPreview", "exit-previewing", "model=first,holder=in"},
    {"AReadOfNoBytesInTheMiddleOfAFrame", "zero-read", "model=first,holder=in"},
    {"ArgumentsNoProgramMayPass", "bad-arguments", "model=first,holder=in"},
};

// Runs the client on `c`: its exit code, or 128 + the signal that ended it.
int RunClient(const ClientCase& c, std::string* err)
{
    char pattern[] = "/tmp/vistrel-client-XXXXXX";
    const int errFd = mkstemp(pattern);
    std::vector<std::string> env = {std::string("SANE_VISTREL_SIMULATE=") + c.Items, "PATH=/usr/bin:/bin"};
    for (char** e = environ; *e != nullptr; ++e)  // a sanitized build's runtime options among them
        if (std::string(*e).rfind("SANE_", 0) != 0 && std::string(*e).rfind("PATH=", 0) != 0)
            env.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = VISTREL_HOSTILE_CLIENT, run = c.Run;
    char* argv[] = {program.data(), run.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned == 0)
        waitpid(pid, &status, 0);
    char buffer[4096];
    ssize_t n;
    lseek(errFd, 0, SEEK_SET);
    while ((n = read(errFd, buffer, sizeof buffer)) > 0)
        err->append(buffer, static_cast<std::size_t>(n));
    close(errFd);
    unlink(pattern);
    if (spawned != 0)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class SaneHostileClient : public ::testing::TestWithParam<ClientCase> { };

TEST_P(SaneHostileClient, TheBackendHoldsAndAnswersAsTheStandardSays)
{
    std::string err;
    EXPECT_EQ(RunClient(GetParam(), &err), 0) << err;
}

INSTANTIATE_TEST_SUITE_P(Cases, SaneHostileClient, ::testing::ValuesIn(ClientCases),
                         [](const ::testing::TestParamInfo<ClientCase>& info) { return info.param.Name; });

}  // namespace
