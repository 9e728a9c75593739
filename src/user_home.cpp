/*
 * Looks up the real user id of the process in the password database and returns its home folder,
 * failing when there is no entry or the folder is empty.
 */
#include "user_home.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

Result<std::string> password_database_home() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    int rc = 0;
    // ERANGE means the entry's strings do not fit, so the buffer doubles and the lookup runs
    // again.
    while ((rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE) {
        buffer.resize(buffer.size() * 2);
    }
    if (rc != 0) return fail(system_error(rc));
    if (found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
        return fail("no home folder for this user");
    }
    return std::string(found->pw_dir);
}
