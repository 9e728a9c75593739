/*
 * Checks that writing a file replaces its content completely or leaves the old file as it was,
 * with no extra file beside it. Most tests run the same cases through both entries of WRITERS,
 * each in its own subfolder or file of a temporary root. Tests that need a file-size limit, a
 * deadly signal or another user do the write in a child process and judge it by its exit status,
 * then inspect the folder from the parent.
 */
#include "file_write.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "in_child.hpp"
#include "test_files.hpp"

namespace fs = std::filesystem;

namespace {

using Writer = Result<void> (*)(const std::string&, std::span<const uint8_t>);

// Has exactly the signature of Writer, so that it can stand in the table below.
Result<void> write_unnamed(const std::string& path, std::span<const uint8_t> data) {
    return write_file_replacing(path, data);
}

// Both ways of staging the new content.
const struct {
    // Also used as a folder or file name under the root, so the names must differ and contain no
    // slash.
    const char* name;
    Writer write;
} WRITERS[] = {{"unnamed", write_unnamed}, {"named", write_file_replacing_named}};

// A view, not a copy: the string must outlive it. A temporary as in bytes("new") lasts until the
// end of the full expression, which covers the write call it is passed to.
std::span<const uint8_t> bytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

using test_files::folder_names;
using test_files::in_child;
using test_files::read_text;
using test_files::write_text;

// 0 when `body` returns true, run as nobody when we are root.
int as_nobody(const std::function<bool()>& body) {
    return in_child([&] {
        // The group goes first, because after setuid the process no longer has the right to change
        // it. Status 2 means the switch failed, which keeps it apart from a false body. The child
        // is needed because root cannot be regained afterwards.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 2;
        return body() ? 0 : 1;
    });
}

// Each test gets a new fixture object and with it a fresh root. A fatal failure in SetUp skips the
// test body.
class FileWrite : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(root_.empty());
        // Others may pass, for the tests run as nobody.
        fs::permissions(root_, fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
    }
    void TearDown() override { test_files::remove_temp_dir(root_); }
    const fs::path root_ = test_files::make_temp_dir("lumenkite-write-");
};

} // namespace

TEST_F(FileWrite, WritesOrReplacesTheEndOfTheLinks) {
    enum class Link { None, Absolute, Relative, Chain, Dangling };
    struct Case {
        const char* name;
        Link link;
        bool existing;
    } cases[] = {
        {"new file", Link::None, false},
        {"existing file", Link::None, true},
        {"absolute link", Link::Absolute, true},
        {"relative link", Link::Relative, true},
        {"chain of links", Link::Chain, true},
        {"dangling link", Link::Dangling, false},
    };
    for (const auto& writer : WRITERS) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(writer.name) + ": " + c.name);
            const fs::path base = root_ / writer.name / c.name;
            fs::create_directories(base / "links");
            fs::create_directories(base / "real");
            const fs::path real = base / "real" / "file.png";
            // Longer than "new", so any old bytes left at the end would show up in the comparison
            // below.
            if (c.existing) write_text(real, "old content, longer than the new");
            fs::path path = real;
            switch (c.link) {
            case Link::None: break;
            case Link::Absolute:
            case Link::Dangling: fs::create_symlink(real, path = base / "links" / "a.png"); break;
            // A relative target is resolved from the folder that holds the link, here links, and
            // not from the working directory.
            case Link::Relative: fs::create_symlink("../real/file.png", path = base / "links" / "a.png"); break;
            case Link::Chain:
                fs::create_symlink("../real/file.png", base / "links" / "b.png");
                fs::create_symlink("b.png", path = base / "links" / "a.png");
                break;
            }
            Result<void> written = writer.write(path.string(), bytes("new"));
            ASSERT_TRUE(written) << written.error().message;
            EXPECT_EQ(read_text(real), "new");
            // One name only: whatever was used to stage the content is gone or has become the file
            // itself.
            EXPECT_EQ(folder_names(base / "real"), std::vector<std::string>{"file.png"});
            if (c.link != Link::None) {
                // The write went through the link to its target instead of putting a plain file in
                // the link's place.
                EXPECT_TRUE(fs::is_symlink(path));
            }
        }
    }
}

TEST_F(FileWrite, KeepsTheModeOfTheReplacedFile) {
    for (const auto& writer : WRITERS) {
        const fs::path path = root_ / (std::string(writer.name) + ".toml");
        write_text(path, "old");
        // Mode 0600 grants less than the 0644 a new file commonly gets, so a mode that was not
        // carried over can show.
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
        ASSERT_TRUE(writer.write(path.string(), bytes("new")));
        EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write) << writer.name;
    }
}

// A write past the file-size limit, with SIGXFSZ ignored, fails with EFBIG;
// the old file stays and nothing is left beside it.
TEST_F(FileWrite, AFailedWriteLeavesTheOldFileAndNothingElse) {
    for (const auto& writer : WRITERS) {
        const fs::path folder = root_ / writer.name;
        fs::create_directories(folder);
        write_text(folder / "shot.png", "old");
        const int status = in_child([&] {
            signal(SIGXFSZ, SIG_IGN);
            // The write of 1 << 20 = 1048576 bytes runs into the limit of 100000 part of the way
            // through. The limit and the ignored signal end with the child and do not touch the
            // other tests.
            rlimit limit{100000, 100000};
            setrlimit(RLIMIT_FSIZE, &limit);
            Result<void> written = writer.write((folder / "shot.png").string(), std::vector<uint8_t>(1 << 20, 7));
            // 10 stands for a write that wrongly succeeded and 11 for the wrong error, so the
            // status tells which one happened.
            if (written) return 10;
            return written.error().message == "File too large (os error 27)" ? 0 : 11;
        });
        EXPECT_EQ(status, 0) << writer.name;
        EXPECT_EQ(read_text(folder / "shot.png"), "old");
        EXPECT_EQ(folder_names(folder), std::vector<std::string>{"shot.png"}) << writer.name;
    }
}

// The file-size signal kills the writer in the middle of its write, as a
// kill -9 would: the unnamed file goes with the process.
TEST_F(FileWrite, AWriterKilledMidWriteLeavesNothingBehind) {
    // Only the unnamed way is tested here, since a file that has a name stays in its folder when
    // its writer is killed.
    write_text(root_ / "shot.png", "old");
    const int status = in_child([&] {
        signal(SIGXFSZ, SIG_DFL);
        // The default action of SIGXFSZ also dumps core; a limit of 0 prevents the core file.
        rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        rlimit limit{100000, 100000};
        setrlimit(RLIMIT_FSIZE, &limit);
        (void)write_file_replacing((root_ / "shot.png").string(), std::vector<uint8_t>(1 << 20, 7));
        return 10;
    });
    // A death by signal is reported as 128 plus its number, so this also rules out the 10 of a
    // write that returned.
    EXPECT_EQ(status, 128 + SIGXFSZ);
    EXPECT_EQ(read_text(root_ / "shot.png"), "old");
    EXPECT_EQ(folder_names(root_), std::vector<std::string>{"shot.png"});
}

// A folder the user may not write: a writable regular file in it is written
// in place; anything else fails with the folder's refusal and changes nothing.
TEST_F(FileWrite, AReadOnlyFolderFallsBackToWritingAWritableFileInPlace) {
    enum class Kind { WritableFile, ReadOnlyFile, Missing, Fifo };
    struct Case {
        const char* name;
        Kind kind;
        bool replaced;
    } cases[] = {
        {"writable file", Kind::WritableFile, true},
        {"read-only file", Kind::ReadOnlyFile, false},
        {"missing file", Kind::Missing, false},
        {"writable fifo", Kind::Fifo, false},
    };
    for (const auto& writer : WRITERS) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(writer.name) + ": " + c.name);
            const fs::path folder = root_ / writer.name / c.name;
            fs::create_directories(folder);
            // Without the right to pass through this middle folder, nobody could not reach the
            // target at all, and the refusal would not come from the folder under test.
            fs::permissions(folder.parent_path(), fs::perms::others_exec, fs::perm_options::add);
            const fs::path target = folder / "shot.png";
            if (c.kind == Kind::Fifo) {
                ASSERT_EQ(mkfifo(target.c_str(), 0666), 0);
                // The mode given to mkfifo is reduced by the umask, so 0666 is set again here:
                // 0777 without the three execute bits.
                fs::permissions(target, fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec &
                                            ~fs::perms::others_exec);
            } else if (c.kind != Kind::Missing) {
                write_text(target, "old content, longer than the new");
                if (c.kind == Kind::WritableFile) {
                    fs::permissions(target, fs::perms::others_write | fs::perms::others_read, fs::perm_options::add);
                }
            }
            // Comes after the target is in place, because a user other than root could not create
            // it once the folder is 0505.
            fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
            const std::vector<std::string> before = folder_names(folder);
            const int status = as_nobody([&] {
                Result<void> written = writer.write(target.string(), bytes("new"));
                if (c.replaced) return written.has_value();
                return !written && written.error().message == "Permission denied (os error 13)";
            });
            EXPECT_EQ(status, 0);
            // Neither a staging file nor, in the missing case, the target itself may have
            // appeared.
            EXPECT_EQ(folder_names(folder), before);
            // The fifo and the missing file have no content to compare; for them the names and the
            // error are the whole check.
            if (c.kind == Kind::WritableFile) {
                EXPECT_EQ(read_text(target), "new");
            } else if (c.kind == Kind::ReadOnlyFile) {
                EXPECT_EQ(read_text(target), "old content, longer than the new");
            }
        }
    }
}
