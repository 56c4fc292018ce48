/*
 * Runs lensport, or another named program, as a child process rooted in a fresh folder under /tmp.
 * The constructor writes the scenario text to a file there; each run then hands that file to the
 * child through the named environment variable, sets XDG_DATA_HOME to the folder's data-home,
 * starts the child in the work folder and collects its output from files. The destructor deletes
 * the folder, and ReadFile and Lines read results back.
 */
#include "tool_runner.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

namespace lensporttest {
namespace {

// Variables of the test's own run that must not reach the tool.
bool Inherited(const std::string& entry) {
    for (const char* name : {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "XDG_DATA_HOME=",
                             "CAPDECK_PRSDK_SCENARIO=", "CAPDECK_RYEDLL_SCENARIO="}) {
        // Only a match at the start of the entry counts, so a variable that merely contains one of
        // these names is kept.
        if (entry.rfind(name, 0) == 0) return false;
    }
    return true;
}

} // namespace

ToolRunner::ToolRunner(const std::string& scenario, std::string scenarioVariable)
    : scenarioVariable_(std::move(scenarioVariable)) {
    char pattern[] = "/tmp/lensport-cli-XXXXXX";
    root_ = mkdtemp(pattern);
    fs::create_directories(root_ + "/data-home");
    fs::create_directories(WorkFolder());
    scenarioFile_ = root_ + "/scenario.ini";
    std::ofstream(scenarioFile_) << scenario;
}

ToolRunner::~ToolRunner() {
    std::error_code ec;
    // Gives the owner full rights on the root again, so remove_all can go into it.
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
}

RunResult ToolRunner::Run(const std::vector<std::string>& args) const {
    return RunProgram(CAPDECK_BIN_DIR "/lensport", args);
}

RunResult ToolRunner::RunProgram(const std::string& program,
                                 const std::vector<std::string>& args) const {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        if (Inherited(*e)) env.emplace_back(*e);
    }
    // These are added after the filtered copy, so the test's own values for these variables never
    // reach the child.
    env.push_back("XDG_DATA_HOME=" + root_ + "/data-home");
    env.push_back(scenarioVariable_ + "=" + scenarioFile_);
    std::vector<char*> envp;
    // The pointers point into env's strings, which stay alive here until execve.
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argvp;
    for (auto& a : argv)
        argvp.push_back(a.data());
    argvp.push_back(nullptr);

    const std::string outFile = root_ + "/stdout.txt";
    const std::string errFile = root_ + "/stderr.txt";
    const std::string work = WorkFolder();
    const pid_t pid = fork();
    // In the child, output is redirected to the files and the directory is changed. Exit 126 means
    // that setup failed; 127 means execve returned.
    if (pid == 0) {
        const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(work.c_str()) != 0)
            _exit(126);
        execve(argvp[0], argvp.data(), envp.data());
        _exit(127);
    }
    RunResult result;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid) {
        // A child killed by a signal reports 128 plus the signal number.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    result.out = ReadFile(outFile);
    result.err = ReadFile(errFile);
    return result;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops each newline, so text that ends in a newline gives no empty last line.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace lensporttest
