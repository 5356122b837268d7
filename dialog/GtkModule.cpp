// Finds the GTK half beside the library and loads it with dlopen.
#include "dialog/GtkModule.hpp"

#include <dlfcn.h>

#include <memory>
#include <string>

namespace QuolenDialog {
namespace {

// Folder of the file that holds this code, with a trailing slash. The GTK half
// is loaded by that full path only, so no library search path can substitute it.
std::string ownFolder()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&ownFolder), &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    std::string path = info.dli_fname;
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::unique_ptr<GtkModule>& loadedModule()
{
    static std::unique_ptr<GtkModule> module;
    return module;
}

} // namespace

GtkModule::GtkModule(void* handle, RunPinDialogFunction run) noexcept
    : m_handle(handle), m_run(run)
{
}

GtkModule::~GtkModule()
{
    // RTLD_NODELETE keeps the code mapped: GLib has no way to unload.
    ::dlclose(m_handle);
}

GtkModule* GtkModule::instance() noexcept
{
    std::unique_ptr<GtkModule>& module = loadedModule();
    if (module) {
        return module.get();
    }
    try {
        const std::string folder = ownFolder();
        if (folder.empty()) {
            return nullptr;
        }
        const std::string path = folder + kGtkModuleFileName;
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (handle == nullptr) {
            return nullptr;
        }
        auto run = reinterpret_cast<RunPinDialogFunction>(::dlsym(handle, kRunPinDialogSymbol));
        if (run == nullptr) {
            ::dlclose(handle);
            return nullptr;
        }
        module.reset(new GtkModule(handle, run));
        return module.get();
    } catch (...) {
        return nullptr;
    }
}

PinDialogOutcome GtkModule::run(const PinDialogRequest& request) const noexcept
{
    return static_cast<PinDialogOutcome>(m_run(&request));
}

} // namespace QuolenDialog
