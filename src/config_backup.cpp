/*
 * Moves an unusable config.toml aside: the file is read whole and tried with parse_config, and
 * only a failure leads to the rename.
 */
#include "config_backup.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "config.hpp"

namespace {

bool parses(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    return !in.bad() && parse_config(text.str()).has_value();
}

} // namespace

Result<void> back_up_unusable_config() {
    const std::string path = config_path();
    struct stat st {};
    // A missing path or a folder counts as success, as there is nothing to keep.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    if (parses(path)) return {};
    if (std::rename(path.c_str(), (path + ".bak").c_str()) != 0) return fail(system_error(errno));
    return {};
}
