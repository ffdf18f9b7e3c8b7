// The safe replacement of a file that every save uses: the new content goes
// to a file beside the target and takes its place only when committed; the
// target's permissions and a symbolic link survive; nothing is left behind
// when the replacement is dropped or its rename fails.

#include "mirage/FileReplacement.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;
using kestrel::FileReplacement;

class Folder {
public:
    Folder() {
        m_path = fs::temp_directory_path() /
                 ("kestrel-replace-" + std::to_string(getpid()) + "-" + std::to_string(++s_count));
        fs::create_directories(m_path);
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    fs::path operator/(const std::string& name) const { return m_path / name; }
    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(m_path))
            names.insert(e.path().filename().string());
        return names;
    }

private:
    static inline int s_count = 0;
    fs::path m_path;
};

void Write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string Read(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Creates the replacement's file and writes text into it.
void Fill(FileReplacement& r, const std::string& text) {
    int error = 0;
    ASSERT_TRUE(r.Create(error)) << error;
    Write(r.TemporaryPath(), text);
}

TEST(FileReplacement, ACommitReplacesTheFileKeepingItsPermissionsAndLinks) {
    Folder folder;
    const fs::path real = folder / "real.img";
    Write(real, "old content");
    ASSERT_EQ(chmod(real.c_str(), 0640), 0);
    fs::create_symlink("real.img", folder / "link.img");
    {
        FileReplacement r((folder / "link.img").string());
        EXPECT_EQ(fs::canonical(r.Target()), fs::canonical(real));
        Fill(r, "new");
        // Until the commit the old file is whole.
        EXPECT_EQ(Read(real), "old content");
        EXPECT_EQ(folder.Names().size(), 3u);
        std::error_code ec;
        ASSERT_TRUE(r.Commit(ec)) << ec.message();
    }
    EXPECT_TRUE(fs::is_symlink(folder / "link.img"));
    EXPECT_EQ(Read(real), "new");
    struct stat st {};
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(folder.Names(), (std::set<std::string>{"link.img", "real.img"}));

    // A link to nothing yet makes the file it names.
    fs::create_symlink("later.img", folder / "dangling.img");
    FileReplacement r((folder / "dangling.img").string());
    Fill(r, "made");
    std::error_code ec;
    ASSERT_TRUE(r.Commit(ec)) << ec.message();
    EXPECT_TRUE(fs::is_symlink(folder / "dangling.img"));
    EXPECT_EQ(Read(folder / "later.img"), "made");
}

TEST(FileReplacement, WithoutACommitNothingChangesAndNothingIsLeft) {
    Folder folder;
    const fs::path target = folder / "keep.syx";
    Write(target, "old");
    {
        FileReplacement r(target.string());
        Fill(r, "half written");
    }
    EXPECT_EQ(Read(target), "old");
    EXPECT_EQ(folder.Names(), std::set<std::string>{"keep.syx"});

    // A rename that fails (a folder full of files is in the way) says why
    // and leaves nothing of its own.
    fs::create_directory(folder / "busy");
    Write(folder / "busy" / "inside", "x");
    {
        FileReplacement r((folder / "busy").string());
        Fill(r, "new");
        std::error_code ec;
        EXPECT_FALSE(r.Commit(ec));
        EXPECT_TRUE(ec);
    }
    EXPECT_EQ(folder.Names(), (std::set<std::string>{"busy", "keep.syx"}));
    EXPECT_EQ(Read(folder / "busy" / "inside"), "x");

    // No folder to put the new file in.
    FileReplacement r((folder / "no" / "such.img").string());
    int error = 0;
    EXPECT_FALSE(r.Create(error));
    EXPECT_EQ(error, ENOENT);
    std::error_code ec;
    EXPECT_FALSE(r.Commit(ec));
}

} // namespace
