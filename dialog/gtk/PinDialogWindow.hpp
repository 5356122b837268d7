// One PIN dialog window: the fields, the checks on OK and the talk with the validator.
#pragma once

#include "dialog/PinDialogModule.hpp"

#include <gtk/gtk.h>

#include <array>
#include <string>
#include <string_view>

namespace QuolenDialog {

/// A PIN dialog (one field, or PIN and confirmation) shown on the calling
/// thread. Lives for one dialog call; its text buffers are zeroed whichever
/// way the dialog ends.
class PinDialogWindow {
public:
    /// Builds the window; validator must outlive the object.
    PinDialogWindow(PinDialogKind kind, bool allowCancel, const PinValidator& validator);
    ~PinDialogWindow();
    PinDialogWindow(const PinDialogWindow&) = delete;
    PinDialogWindow& operator=(const PinDialogWindow&) = delete;

    /// Shows the window and runs its loop until the window is destroyed.
    /// Stores the PIN that the validator accepted in enteredPin; leaves it
    /// untouched when the user cancelled or closed the dialog.
    void run(std::string& enteredPin);

    /// Takes the window off the screen, if the loop left it there.
    void close();

    /// After the X server was lost in the middle of the dialog: wipes every
    /// copy of the typed text and forgets the window, without calling GTK.
    void abandon() noexcept;

private:
    // What an OK press that fails the dialog's own checks does.
    struct EntryFault {
        const char* boxText;
        std::string_view notice;
        bool emptyPin;
        bool emptyConfirmation;
        GtkWidget* focus;
    };

    void build();
    GtkWidget* addPrompt(GtkWidget* column, const char* text);
    GtkWidget* addPinEntry(GtkWidget* column, const char* name);

    // No function below may hold an object with a destructor while it calls
    // GTK: a lost X server leaves GTK without unwinding (see DisplayLoss.hpp).
    void submit();
    /// Calls the validator with the PIN in m_pinText; keeps its message in m_refusal.
    bool askValidator(std::size_t pinBytes);
    void reject(const EntryFault& fault);
    void refuse();
    void accept(std::size_t pinBytes);
    void cancel();
    void requestClose();
    void endDialog();

    /// Copies the text of entry into buffer and returns its length in bytes.
    static std::size_t readEntry(GtkWidget* entry, std::array<char, kMaxPinBytes + 1>& buffer);
    static std::size_t characterCount(GtkWidget* entry);
    void callValidatorWithNotice(std::string_view notice);
    void wipeBuffers();

    static void onOkClicked(GtkButton*, gpointer self);
    static void onCancelClicked(GtkButton*, gpointer self);
    static void onPinChanged(GtkEditable*, gpointer self);
    static gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer self);
    static void onDestroy(GtkWidget*, gpointer self);

    const PinDialogKind m_kind;
    const bool m_allowCancel;
    const PinValidator& m_validator;

    GtkWidget* m_window = nullptr;
    GtkWidget* m_pinEntry = nullptr;
    GtkWidget* m_confirmationEntry = nullptr;
    GtkWidget* m_okButton = nullptr;
    GtkWidget* m_cancelButton = nullptr;
    GMainLoop* m_loop = nullptr;
    std::string* m_enteredPin = nullptr;
    std::string m_refusal;

    std::array<char, kMaxPinBytes + 1> m_pinText{};
    std::array<char, kMaxPinBytes + 1> m_confirmationText{};
};

} // namespace QuolenDialog
