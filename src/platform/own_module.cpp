/*
 * Loads a shared module with dlopen and hands out the table that its entry function returns, once
 * the version at its start matches. The folder is an override kept in a function-local static or,
 * while that is empty, worked out from the executable's path on each call.
 */
#include "platform/own_module.hpp"

#include <dlfcn.h>

#include <filesystem>

#include "platform/process.hpp"

namespace {

std::string& module_folder() {
    static std::string folder;
    return folder;
}

} // namespace

Result<const void*> open_own_module(const std::string& file, const char* entry, int version) {
    std::string folder = module_folder();
    if (folder.empty()) {
        Result<std::string> executable = current_executable_path();
        if (!executable) return fail(std::move(executable).error());
        folder = std::filesystem::path(*executable).parent_path().string();
    }
    const std::string path = folder + "/" + file;
    // Local, so that none of the module's libraries' names can stand in for ours.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return fail(dlerror());
    using Entry = const void* (*)();
    auto function = reinterpret_cast<Entry>(dlsym(handle, entry));
    if (!function) return fail(path + " has no " + entry);
    const void* table = function();
    // The version is read as an int from the table's first bytes, so nothing may be placed before
    // it.
    if (!table || *static_cast<const int*>(table) != version) return fail(path + " is from another build");
    return table;
}

void set_own_module_folder(std::string folder) { module_folder() = std::move(folder); }
