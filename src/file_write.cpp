#include "file_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Where the content goes and what the new file inherits.
struct Target {
    std::string path; // links resolved
    std::string dir;
    std::string name;
    mode_t mode = 0666;
};

Target describe(const std::string& path) {
    Target t;
    t.path = resolve_link_target(path);
    struct stat st {};
    if (::stat(t.path.c_str(), &st) == 0) t.mode = st.st_mode & 07777;
    t.dir = fs::path(t.path).parent_path().string();
    if (t.dir.empty()) t.dir = ".";
    t.name = fs::path(t.path).filename().string();
    return t;
}

std::string temp_path(const Target& t) {
    static unsigned counter = 0;
    return t.dir + "/." + t.name + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

Result<void> write_all(int fd, std::span<const uint8_t> data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(system_error(errno));
        }
        done += static_cast<size_t>(n);
    }
    return {};
}

Result<void> write_and_sync(int fd, std::span<const uint8_t> data) {
    Result<void> written = write_all(fd, data);
    if (written && ::fsync(fd) != 0) written = fail(system_error(errno));
    return written;
}

Result<void> close_checked(int fd, Result<void> so_far) {
    if (::close(fd) != 0 && so_far) return fail(system_error(errno));
    return so_far;
}

// The folder, not the file system, said no: the in-place write may still work.
bool folder_refused(int error) { return error == EACCES || error == EPERM; }

// A kernel or file system without unnamed files: EISDIR where the flag reads
// as a plain O_DIRECTORY, EOPNOTSUPP or EINVAL from the file system.
bool unnamed_refused(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

// Writes the existing regular file itself, as the last way when no new file
// may be made beside it; `refusal` is the folder's error, reported when the
// file cannot be written either.
Result<void> write_in_place(const Target& t, std::span<const uint8_t> data, int refusal) {
    int fd = ::open(t.path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(system_error(refusal));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(system_error(refusal));
    }
    Result<void> written;
    if (::ftruncate(fd, 0) != 0) written = fail(system_error(errno));
    if (written) written = write_and_sync(fd, data);
    return close_checked(fd, std::move(written));
}

Result<void> replace_through_named(const Target& t, std::span<const uint8_t> data) {
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = temp_path(t);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, t.mode);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        const int error = errno;
        if (folder_refused(error)) return write_in_place(t, data, error);
        return fail(system_error(error));
    }
    Result<void> written = close_checked(fd, write_and_sync(fd, data));
    if (written && ::rename(temp.c_str(), t.path.c_str()) != 0) written = fail(system_error(errno));
    if (!written) ::unlink(temp.c_str());
    return written;
}

// Gives the written unnamed file a temporary name beside the target; false
// when neither /proc nor the privileged empty-path form can link it.
bool link_unnamed(int fd, const Target& t, std::string& temp) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = temp_path(t);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
        if (errno == EEXIST) continue;
        if (::linkat(fd, "", AT_FDCWD, temp.c_str(), AT_EMPTY_PATH) == 0) return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

} // namespace

std::string resolve_link_target(const std::string& path) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(current, ec))) return current;
        fs::path target = fs::read_symlink(current, ec);
        if (ec) return current;
        if (target.is_relative()) target = fs::path(current).parent_path() / target;
        current = target.string();
    }
    return current;
}

Result<void> write_file_replacing(const std::string& path, std::span<const uint8_t> data) {
    const Target t = describe(path);
    int fd = ::open(t.dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, t.mode);
    if (fd < 0) {
        const int error = errno;
        if (unnamed_refused(error)) return replace_through_named(t, data);
        if (folder_refused(error)) return write_in_place(t, data, error);
        return fail(system_error(error));
    }
    Result<void> written = write_and_sync(fd, data);
    if (!written) return close_checked(fd, std::move(written));
    std::string temp;
    if (!link_unnamed(fd, t, temp)) {
        ::close(fd);
        return replace_through_named(t, data);
    }
    written = close_checked(fd, {});
    if (written && ::rename(temp.c_str(), t.path.c_str()) != 0) written = fail(system_error(errno));
    if (!written) ::unlink(temp.c_str());
    return written;
}

Result<void> write_file_replacing(const std::string& path, std::string_view text) {
    return write_file_replacing(
        path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

Result<void> write_file_replacing_named(const std::string& path, std::span<const uint8_t> data) {
    return replace_through_named(describe(path), data);
}
