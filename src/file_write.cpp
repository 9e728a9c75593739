#include "file_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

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
    const std::string target = resolve_link_target(path);
    mode_t mode = 0666;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;

    std::string dir = fs::path(target).parent_path().string();
    if (dir.empty()) dir = ".";
    static unsigned counter = 0;
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = dir + "/." + fs::path(target).filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
               std::to_string(counter++);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return fail(system_error(errno));

    Result<void> written = write_all(fd, data);
    if (written && ::fsync(fd) != 0) written = fail(system_error(errno));
    if (::close(fd) != 0 && written) written = fail(system_error(errno));
    if (written && ::rename(temp.c_str(), target.c_str()) != 0) written = fail(system_error(errno));
    if (!written) ::unlink(temp.c_str());
    return written;
}

Result<void> write_file_replacing(const std::string& path, std::string_view text) {
    return write_file_replacing(
        path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}
