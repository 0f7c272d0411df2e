// scanimage, SANE's own command-line client, run on the built backend with nothing installed: a
// private configuration folder (dll.conf naming the backend, vistrel.conf with the simulated
// scanner) through SANE_CONFIG_DIR, and the build's library folder through LD_LIBRARY_PATH.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace sane_test {

struct ScanimageResult {
    int Exit = -1;  // the exit code, or 128 + the signal that ended it
    std::string Out, Err;
};

class ScanimageRig {
public:
    // A private folder whose vistrel.conf simulates `items`.
    explicit ScanimageRig(const std::string& items)
    {
        char pattern[] = "/tmp/vistrel-sane-XXXXXX";
        Folder = mkdtemp(pattern);
        Write("dll.conf", "vistrel\n");
        Write("vistrel.conf", "simulate " + items + "\n");
    }
    ~ScanimageRig() { std::filesystem::remove_all(Folder); }

    // scanimage is not built with the sanitizers, so it cannot load a sanitized backend.
    static bool Available()
    {
#ifdef VISTREL_SANITIZED_BUILD
        return false;
#else
        return access("/usr/bin/scanimage", X_OK) == 0;
#endif
    }

    // Runs scanimage with `arguments` in the folder. With interruptAfterMs, SIGINT is sent then.
    ScanimageResult Run(const std::vector<std::string>& arguments, int interruptAfterMs = -1) const
    {
        std::vector<std::string> env = {"SANE_CONFIG_DIR=" + Folder, "LD_LIBRARY_PATH=" + LibraryFolder(),
                                        "PATH=/usr/bin:/bin", "HOME=" + Folder};
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> args = {"scanimage"};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, Folder.c_str());
        posix_spawn_file_actions_addopen(&actions, 1, (Folder + "/.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, (Folder + "/.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        ScanimageResult result;
        const int spawned = posix_spawn(&pid, "/usr/bin/scanimage", &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            ADD_FAILURE() << "scanimage did not start";
            return result;
        }
        if (interruptAfterMs >= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(interruptAfterMs));
            kill(pid, SIGINT);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        result.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.Out = Read(".out");
        result.Err = Read(".err");
        return result;
    }

    std::string Path(const std::string& name) const { return Folder + "/" + name; }
    bool Exists(const std::string& name) const { return std::filesystem::exists(Path(name)); }

    std::string Folder;

private:
    static std::string LibraryFolder() { return std::filesystem::path(VISTREL_SANE_LIBRARY).parent_path().string(); }
    void Write(const std::string& name, const std::string& text) const { std::ofstream(Path(name)) << text; }
    std::string Read(const std::string& name) const
    {
        std::ifstream in(Path(name));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

}  // namespace sane_test
