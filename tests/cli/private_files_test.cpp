// Secrets and personal data stay private: the data, log, work and
// temporary folders are the owner's alone (0700), every file in them too
// (0600), and a secret setting is read from standard input or a file
// instead of the command line.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>

#include "tests/cli/cli_fixture.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace taxdecl {
namespace {

namespace fs = std::filesystem;

class PrivateFilesTest : public test::CliDataTest {
protected:
    // Two folders below the test's own, so that both the data folder and its parent can be checked
    // for their modes.
    std::string Data() const { return dir.Path() + "data/taxdecl/"; }
    test::TProcessResult RunIn(std::vector<std::string> args) { return Run(std::move(args), Data() + "taxdecl.db"); }
    // taxdecl with stdin from a file; the exit code.
    int RunWithInput(const std::vector<std::string>& args, const std::string& input) {
        // A regular file serves as standard input, so there is no pipe to feed or close while the
        // child runs.
        std::string in = WriteFile("stdin.txt", input);
        std::vector<std::string> argv = {TAXDECL_CLI_PATH, "--db", Data() + "taxdecl.db"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> envs;
        for (char** e = environ; *e; ++e) envs.push_back(*e);
        envs.push_back("TAXDECL_HOME=" + dir.Path());
        std::vector<char*> a, en;
        // These arrays point into the strings of argv and envs, so neither vector may change
        // before the spawn. Both arrays end with a null pointer, which is how the child finds
        // their end.
        for (auto& s : argv) a.push_back(s.data());
        a.push_back(nullptr);
        for (auto& s : envs) en.push_back(s.data());
        en.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Descriptor 0 reads the prepared file and descriptor 1 is thrown away; standard error
        // stays that of the test.
        posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        int rc = posix_spawn(&pid, a[0], &actions, nullptr, a.data(), en.data());
        posix_spawn_file_actions_destroy(&actions);
        // posix_spawn returns its error instead of setting errno. As exit codes are 0 to 255, -1
        // cannot be mistaken for one; a child ended by a signal gives -1 too.
        if (rc != 0) return -1;
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Stored(const std::string& key) {
        // The key goes into the SQL text as it is, so it must not contain a quote. The result
        // keeps the newline that Dump adds, hence the "\n" in the expected values.
        return Dump("SELECT PZZ FROM XTPZ WHERE PZX='" + key + "'", Data() + "taxdecl.db");
    }
};

TEST_F(PrivateFilesTest, EveryFolderAndFileOfTheDataIsTheOwnersAlone) {
    ::umask(022);  // the usual one, which the files must not follow
    ASSERT_EQ(RunIn({"init", "--sample", "6", "--month", "202610", "--seed", "2"}).exitCode, 0);
    ASSERT_EQ(RunIn({"generate", "--month", "202610"}).exitCode, 0);
    // Puts the media folder inside the data folder, so the walk below reaches the package as well.
    ASSERT_EQ(RunIn({"config", "set", "media.dir", Data() + "media"}).exitCode, 0);
    auto r = RunIn({"declare", "--media", "--month", "202610"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    size_t folders = 0, files = 0;
    auto check = [&](const fs::path& p) {
        struct stat st {};
        // lstat looks at the entry itself, so a link would not be judged by its target. A failed
        // ASSERT leaves only this lambda, and the walk goes on.
        ASSERT_EQ(::lstat(p.c_str(), &st), 0) << p;
        if (S_ISDIR(st.st_mode)) {
            ++folders;
            EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
        } else {
            ++files;
            // Only the bits of group and others count: 0600 and 0400 pass, 0640 does not.
            EXPECT_EQ(st.st_mode & 077, 0u) << p;
        }
    };
    // The iterator does not visit the folder it starts from, so that folder and its parent are
    // checked separately.
    check(Data());
    check(dir.Path() + "data");
    for (const auto& e : fs::recursive_directory_iterator(Data())) check(e.path());
    EXPECT_GE(folders, 4u);  // the data folder, log, tmp, config, work, media
    EXPECT_GE(files, 3u);    // the database, the log, the configuration files, the package
}

TEST_F(PrivateFilesTest, AnExistingDatabaseOpenToOthersIsNarrowed) {
    ASSERT_EQ(RunIn({"init", "--sample", "2"}).exitCode, 0);
    ASSERT_EQ(::chmod((Data() + "taxdecl.db").c_str(), 0644), 0);
    // A command that only lists records is enough to narrow the file; no new init is needed.
    ASSERT_EQ(RunIn({"records"}).exitCode, 0);
    struct stat st {};
    ASSERT_EQ(::stat((Data() + "taxdecl.db").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(PrivateFilesTest, ASecretComesFromStandardInputOrAFile) {
    ASSERT_EQ(RunIn({"init", "--sample", "2"}).exitCode, 0);
    ASSERT_EQ(RunWithInput({"config", "set", "EnvelopePassword", "--stdin"}, "from-stdin-7\n"), 0);
    // The one newline is from Dump. Had the line end of the input been stored, there would be two.
    EXPECT_EQ(Stored("EnvelopePassword"), "from-stdin-7\n");
    // A Windows line end, of which both characters have to go.
    std::string file = WriteFile("secret.txt", "from-file-9\r\n");
    auto r = RunIn({"config", "set", "EnvelopePassword", "--file", file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The value must not be repeated on the screen, and the warning about secrets on the command
    // line must stay away.
    EXPECT_EQ(r.out.find("from-file-9"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("保密设置"), std::string::npos) << r.err;
    EXPECT_EQ(Stored("EnvelopePassword"), "from-file-9\n");

    // On the command line it still works, with a warning naming the way out.
    r = RunIn({"config", "set", "EnvelopePassword", "on-the-line"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("--stdin"), std::string::npos) << r.err;
    EXPECT_EQ(Stored("EnvelopePassword"), "on-the-line\n");

    // Code 2 stands for a wrong call, with no source for the value or with two; code 1 for a
    // source that cannot be used. /dev/zero never ends, so reading has to stop by itself.
    struct Case {
        std::vector<std::string> args;
        int code;
    } cases[] = {
        {{"config", "set", "EnvelopePassword"}, 2},
        {{"config", "set", "EnvelopePassword", "x", "--stdin"}, 2},
        {{"config", "set", "EnvelopePassword", "--stdin", "--file", file}, 2},
        {{"config", "set", "EnvelopePassword", "--file", "/dev/zero"}, 1},
        {{"config", "set", "EnvelopePassword", "--file", dir.Path() + "missing"}, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(RunIn(c.args).exitCode, c.code) << c.args.back();
    // None of the refused calls may have touched the value stored before them.
    EXPECT_EQ(Stored("EnvelopePassword"), "on-the-line\n");
}

}  // namespace
}  // namespace taxdecl
