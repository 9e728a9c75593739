#include "platform/gtk/gtk_module.hpp"

#include <dlfcn.h>

#include <filesystem>

#include "platform/process.hpp"

namespace {

std::string& module_folder() {
    static std::string folder;
    return folder;
}

Result<const GtkModule*> open_module() {
    std::string folder = module_folder();
    if (folder.empty()) {
        Result<std::string> executable = current_executable_path();
        if (!executable) return fail("cannot load GTK: " + executable.error().message);
        folder = std::filesystem::path(*executable).parent_path().string();
    }
    const std::string path = folder + "/" + GTK_MODULE_FILE;
    // Local, so that none of GTK's names can stand in for ours.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return fail(std::string("cannot load GTK: ") + dlerror());
    using Entry = const GtkModule* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(handle, GTK_MODULE_ENTRY));
    if (!entry) return fail("cannot load GTK: " + path + " has no " + GTK_MODULE_ENTRY);
    const GtkModule* module = entry();
    if (module->version != GTK_MODULE_VERSION) return fail("cannot load GTK: " + path + " is from another build");
    return module;
}

} // namespace

Result<const GtkModule*> gtk_module() {
    static const Result<const GtkModule*> loaded = open_module();
    return loaded;
}

void set_gtk_module_folder(std::string folder) { module_folder() = std::move(folder); }
