// Builds a PIN dialog with GTK and runs the checks of an OK press in the order
// the user sees them: error box, notice to the validator, fields, focus.
#include "dialog/gtk/PinDialogWindow.hpp"

#include "dialog/SecretWipe.hpp"
#include "dialog/gtk/DialogTexts.hpp"
#include "dialog/gtk/DisplayLoss.hpp"
#include "dialog/gtk/MessageBoxes.hpp"
#include "dialog/gtk/PinPicture.hpp"
#include "dialog/gtk/WindowFrame.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace QuolenDialog {
namespace {

constexpr int kButtonWidth = 88;
constexpr int kFieldWidth = 420;

void applyWhiteBackground(GtkWidget* window)
{
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "window { background-color: #ffffff; }", -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
}

GtkWidget* newButton(GtkWidget* row, const char* label, const char* name)
{
    GtkWidget* button = gtk_button_new_with_label(label);
    gtk_widget_set_name(button, name);
    gtk_widget_set_size_request(button, kButtonWidth, -1);
    gtk_box_pack_end(GTK_BOX(row), button, FALSE, FALSE, 0);
    return button;
}

} // namespace

PinDialogWindow::PinDialogWindow(PinDialogKind kind, bool allowCancel, const PinValidator& validator)
    : m_kind(kind), m_allowCancel(allowCancel), m_validator(validator)
{
    build();
}

PinDialogWindow::~PinDialogWindow()
{
    wipeBuffers();
    // Normally closed already; after a lost X server GTK must not be touched.
    if (m_window != nullptr && !displayLost()) {
        gtk_widget_destroy(m_window);
    }
}

void PinDialogWindow::build()
{
    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(m_window), Text::kCaption);
    gtk_window_set_resizable(GTK_WINDOW(m_window), FALSE);
    gtk_window_set_position(GTK_WINDOW(m_window), GTK_WIN_POS_CENTER);
    gtk_window_set_type_hint(GTK_WINDOW(m_window), GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_keep_above(GTK_WINDOW(m_window), TRUE);
    allowOnlyMoveAndClose(m_window);
    applyWhiteBackground(m_window);

    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gtk_container_set_border_width(GTK_CONTAINER(column), 18);
    gtk_container_add(GTK_CONTAINER(m_window), column);

    GtkWidget* picture = newPinPicture();
    gtk_widget_set_margin_bottom(picture, 12);
    gtk_box_pack_start(GTK_BOX(column), picture, FALSE, FALSE, 0);

    const bool twoFields = m_kind == PinDialogKind::PinConfirmation;
    addPrompt(column, twoFields ? Text::kNewPinPrompt : Text::kPinPrompt);
    m_pinEntry = addPinEntry(column, "pin-entry");
    if (twoFields) {
        addPrompt(column, Text::kConfirmationPrompt);
        m_confirmationEntry = addPinEntry(column, "pin-confirmation-entry");
    }

    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_widget_set_margin_top(row, 8);
    gtk_box_pack_start(GTK_BOX(column), row, FALSE, FALSE, 0);
    m_okButton = newButton(row, Text::kOk, "ok-button");
    m_cancelButton = newButton(row, Text::kCancel, "cancel-button");
    if (!m_allowCancel) {
        gtk_widget_set_no_show_all(m_cancelButton, TRUE);
    }
    // Tab goes from the fields to OK, then to "Cancelar", although "Cancelar"
    // stands to the left of OK; GTK would follow the positions on screen.
    GList* tabOrder = g_list_append(g_list_append(nullptr, m_okButton), m_cancelButton);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_container_set_focus_chain(GTK_CONTAINER(row), tabOrder);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_list_free(tabOrder);

    // Enter in any field presses OK, as long as OK is the default button.
    gtk_widget_set_can_default(m_okButton, TRUE);
    gtk_window_set_default(GTK_WINDOW(m_window), m_okButton);

    g_signal_connect(m_okButton, "clicked", G_CALLBACK(onOkClicked), this);
    g_signal_connect(m_cancelButton, "clicked", G_CALLBACK(onCancelClicked), this);
    g_signal_connect(m_pinEntry, "changed", G_CALLBACK(onPinChanged), this);
    g_signal_connect(m_window, "delete-event", G_CALLBACK(onDeleteEvent), this);
    g_signal_connect(m_window, "destroy", G_CALLBACK(onDestroy), this);
}

GtkWidget* PinDialogWindow::addPrompt(GtkWidget* column, const char* text)
{
    GtkWidget* label = gtk_label_new(text);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_box_pack_start(GTK_BOX(column), label, FALSE, FALSE, 0);
    return label;
}

GtkWidget* PinDialogWindow::addPinEntry(GtkWidget* column, const char* name)
{
    GtkWidget* entry = gtk_entry_new();
    gtk_widget_set_name(entry, name);
    gtk_entry_set_visibility(GTK_ENTRY(entry), FALSE);
    gtk_entry_set_invisible_char(GTK_ENTRY(entry), '*');
    gtk_entry_set_input_purpose(GTK_ENTRY(entry), GTK_INPUT_PURPOSE_PASSWORD);
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_widget_set_size_request(entry, kFieldWidth, -1);
    gtk_box_pack_start(GTK_BOX(column), entry, FALSE, FALSE, 0);
    return entry;
}

void PinDialogWindow::run(std::string& enteredPin)
{
    m_enteredPin = &enteredPin;
    m_loop = g_main_loop_new(nullptr, FALSE);
    gtk_widget_show_all(m_window);
    gtk_widget_grab_focus(m_pinEntry);
    gtk_window_present(GTK_WINDOW(m_window));
    g_main_loop_run(m_loop);
    g_main_loop_unref(m_loop);
    m_loop = nullptr;
    m_enteredPin = nullptr;
}

void PinDialogWindow::close()
{
    if (m_window != nullptr) {
        gtk_widget_destroy(m_window);
    }
    // Let the window vanish from the screen now, not at the next dialog call.
    gdk_display_flush(gdk_display_get_default());
}

void PinDialogWindow::abandon() noexcept
{
    // The fields' text lives in GTK's buffers, which GTK can no longer be asked
    // to empty (that redraws): overwrite it where it lies. A window already
    // being destroyed had its fields emptied first.
    if (m_window != nullptr) {
        for (GtkWidget* entry : {m_pinEntry, m_confirmationEntry}) {
            if (entry != nullptr) {
                GtkEntryBuffer* buffer = gtk_entry_get_buffer(GTK_ENTRY(entry));
                wipeBytes(const_cast<char*>(gtk_entry_buffer_get_text(buffer)), gtk_entry_buffer_get_bytes(buffer));
            }
        }
    }
    wipeBuffers();
    m_window = nullptr;
    m_pinEntry = nullptr;
    m_confirmationEntry = nullptr;
}

std::size_t PinDialogWindow::characterCount(GtkWidget* entry)
{
    return static_cast<std::size_t>(g_utf8_strlen(gtk_entry_get_text(GTK_ENTRY(entry)), -1));
}

std::size_t PinDialogWindow::readEntry(GtkWidget* entry, std::array<char, kMaxPinBytes + 1>& buffer)
{
    // gtk_entry_get_text lends the field's own storage; GTK zeroes that itself.
    const char* text = gtk_entry_get_text(GTK_ENTRY(entry));
    const std::size_t length = std::min(std::strlen(text), buffer.size() - 1);
    std::memcpy(buffer.data(), text, length);
    buffer[length] = '\0';
    return length;
}

void PinDialogWindow::submit()
{
    using namespace PinDialogNotice;
    const bool twoFields = m_kind == PinDialogKind::PinConfirmation;

    const std::size_t pinCharacters = characterCount(m_pinEntry);
    if (pinCharacters > kMaxPinCharacters) {
        // Only the two-field dialog empties the PIN field here.
        reject({Text::kPinTooLong, twoFields ? kConfirmationDialogPinTooLong : kPinTooLong, twoFields, false, m_pinEntry});
        return;
    }
    if (pinCharacters == 0) {
        reject({Text::kPinEmpty, kPinEmpty, false, false, m_pinEntry});
        return;
    }
    if (twoFields) {
        const std::size_t confirmationCharacters = characterCount(m_confirmationEntry);
        if (confirmationCharacters > kMaxPinCharacters) {
            reject({Text::kPinTooLong, kConfirmationTooLong, true, false, m_pinEntry});
            return;
        }
        if (confirmationCharacters == 0) {
            reject({Text::kConfirmationEmpty, kConfirmationEmpty, false, false, m_confirmationEntry});
            return;
        }
    }

    const std::size_t pinBytes = readEntry(m_pinEntry, m_pinText);
    if (twoFields) {
        const std::size_t confirmationBytes = readEntry(m_confirmationEntry, m_confirmationText);
        if (confirmationBytes != pinBytes || std::memcmp(m_pinText.data(), m_confirmationText.data(), pinBytes) != 0) {
            wipeBuffers();
            reject({Text::kPinsDiffer, kPinsDiffer, true, true, m_pinEntry});
            return;
        }
    }

    if (askValidator(pinBytes)) {
        accept(pinBytes);
    } else {
        wipeBuffers();
        refuse();
    }
}

bool PinDialogWindow::askValidator(std::size_t pinBytes)
{
    // Validators take the notice texts for notices and try no login with
    // them: typed as a PIN, such a text must never reach them.
    std::pair<bool, std::string> answer{false, Text::kGenericError};
    if (!isPinDialogNotice(std::string_view(m_pinText.data(), pinBytes))) {
        try {
            answer = m_validator(std::string(m_pinText.data(), pinBytes));
        } catch (...) {
            answer = {false, Text::kGenericError};
        }
    }
    m_refusal = std::move(answer.second);
    return answer.first;
}

void PinDialogWindow::reject(const EntryFault& fault)
{
    showErrorBox(GTK_WINDOW(m_window), fault.boxText);
    callValidatorWithNotice(fault.notice);
    if (m_window == nullptr) {
        return;
    }
    if (fault.emptyPin) {
        gtk_entry_set_text(GTK_ENTRY(m_pinEntry), "");
    }
    if (fault.emptyConfirmation) {
        gtk_entry_set_text(GTK_ENTRY(m_confirmationEntry), "");
    }
    gtk_widget_grab_focus(fault.focus);
}

void PinDialogWindow::refuse()
{
    // The message comes from the caller; a box only shows valid UTF-8.
    gchar* text = g_utf8_make_valid(m_refusal.data(), static_cast<gssize>(m_refusal.size()));
    showErrorBox(GTK_WINDOW(m_window), text);
    g_free(text);
    if (m_window == nullptr) {
        return;
    }
    gtk_entry_set_text(GTK_ENTRY(m_pinEntry), "");
    gtk_widget_grab_focus(m_pinEntry);
}

void PinDialogWindow::accept(std::size_t pinBytes)
{
    // enteredPin was reserved for the longest PIN: assigning never reallocates.
    m_enteredPin->assign(m_pinText.data(), pinBytes);
    wipeBuffers();
    endDialog();
}

void PinDialogWindow::cancel()
{
    wipeBuffers();
    endDialog();
}

void PinDialogWindow::requestClose()
{
    if (m_allowCancel || confirmClose(GTK_WINDOW(m_window))) {
        cancel();
    }
}

void PinDialogWindow::endDialog()
{
    if (m_window == nullptr) {
        return;
    }
    // Emptying goes through GTK's buffer, which overwrites the old text.
    gtk_entry_set_text(GTK_ENTRY(m_pinEntry), "");
    if (m_confirmationEntry != nullptr) {
        gtk_entry_set_text(GTK_ENTRY(m_confirmationEntry), "");
    }
    gtk_widget_destroy(m_window);
}

void PinDialogWindow::callValidatorWithNotice(std::string_view notice)
{
    // The answer to a notice means nothing to the dialog.
    try {
        m_validator(std::string(notice));
    } catch (...) {
    }
}

void PinDialogWindow::wipeBuffers()
{
    wipeBytes(m_pinText.data(), m_pinText.size());
    wipeBytes(m_confirmationText.data(), m_confirmationText.size());
}

void PinDialogWindow::onOkClicked(GtkButton*, gpointer self)
{
    static_cast<PinDialogWindow*>(self)->submit();
}

void PinDialogWindow::onCancelClicked(GtkButton*, gpointer self)
{
    static_cast<PinDialogWindow*>(self)->cancel();
}

void PinDialogWindow::onPinChanged(GtkEditable*, gpointer self)
{
    auto* dialog = static_cast<PinDialogWindow*>(self);
    if (dialog->m_window != nullptr) {
        gtk_window_set_default(GTK_WINDOW(dialog->m_window), dialog->m_okButton);
    }
}

gboolean PinDialogWindow::onDeleteEvent(GtkWidget*, GdkEvent*, gpointer self)
{
    static_cast<PinDialogWindow*>(self)->requestClose();
    // The window is destroyed (or kept) above, never by GTK's default.
    return TRUE;
}

void PinDialogWindow::onDestroy(GtkWidget*, gpointer self)
{
    auto* dialog = static_cast<PinDialogWindow*>(self);
    // The fields go with the window.
    dialog->m_window = nullptr;
    dialog->m_pinEntry = nullptr;
    dialog->m_confirmationEntry = nullptr;
    if (dialog->m_loop != nullptr) {
        g_main_loop_quit(dialog->m_loop);
    }
}

} // namespace QuolenDialog
