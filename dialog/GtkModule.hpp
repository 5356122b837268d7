// Owner of the dynamically loaded GTK half of the dialog library.
#pragma once

#include "dialog/PinDialogModule.hpp"

namespace QuolenDialog {

/// The loaded GTK half. It stays loaded until the process ends: GTK and GLib
/// cannot be unloaded once initialised.
class GtkModule {
public:
    /// Returns the module, loading it from the library's own folder on the
    /// first call. Returns nullptr when it cannot be loaded (a later call
    /// tries again). Not thread-safe: callers serialise dialog calls.
    static GtkModule* instance() noexcept;

    /// Runs one dialog through the module's entry point.
    PinDialogOutcome run(const PinDialogRequest& request) const noexcept;

    GtkModule(const GtkModule&) = delete;
    GtkModule& operator=(const GtkModule&) = delete;
    ~GtkModule();

private:
    GtkModule(void* handle, RunPinDialogFunction run) noexcept;

    void* m_handle;
    RunPinDialogFunction m_run;
};

} // namespace QuolenDialog
