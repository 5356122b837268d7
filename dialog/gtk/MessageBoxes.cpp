// Error box and close confirmation of the PIN dialogs.
#include "dialog/gtk/MessageBoxes.hpp"

#include "dialog/gtk/DialogTexts.hpp"
#include "dialog/gtk/WindowFrame.hpp"

namespace QuolenDialog {
namespace {

// GTK 3 message boxes show no icon of their own; the theme's symbolic icon
// tinted by CSS marks an error or a question at a glance.
void addIcon(GtkWidget* box, const char* iconName, const char* colourRule)
{
    GtkWidget* icon = gtk_image_new_from_icon_name(iconName, GTK_ICON_SIZE_DIALOG);
    gtk_image_set_pixel_size(GTK_IMAGE(icon), 48);
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, colourRule, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(icon), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    gtk_widget_show(icon);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(box), icon);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

GtkWidget* newBox(GtkWindow* parent, GtkMessageType type, GtkButtonsType buttons, const char* title, const char* text)
{
    GtkWidget* box = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                            type, buttons, "%s", text);
    gtk_window_set_title(GTK_WINDOW(box), title);
    gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER_ON_PARENT);
    // The dialog stays above other windows; its boxes must not fall behind it.
    gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
    allowOnlyMoveAndClose(box);
    if (type == GTK_MESSAGE_ERROR) {
        addIcon(box, "dialog-error-symbolic", "image { color: #c01c28; }");
    } else {
        addIcon(box, "dialog-question-symbolic", "image { color: #1c71d8; }");
    }
    return box;
}

// Runs the box's own loop and destroys the box. The box dies with its parent,
// so when the dialog is torn down while the box is open gtk_dialog_run returns
// on a box that is gone: the extra reference keeps the pointer valid until here.
gint runAndDestroy(GtkWidget* box)
{
    g_object_ref(box);
    const gint answer = gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    g_object_unref(box);
    return answer;
}

} // namespace

void showErrorBox(GtkWindow* parent, const char* text)
{
    GtkWidget* box = newBox(parent, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, Text::kErrorCaption, text);
    runAndDestroy(box);
}

bool confirmClose(GtkWindow* parent)
{
    GtkWidget* box = newBox(parent, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "", Text::kCloseQuestion);
    gtk_dialog_add_button(GTK_DIALOG(box), Text::kCloseConfirm, GTK_RESPONSE_YES);
    GtkWidget* keepOpen = gtk_dialog_add_button(GTK_DIALOG(box), Text::kCloseKeepOpen, GTK_RESPONSE_NO);
    gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_NO);
    // Enter must keep the dialog: without this the first button would get the
    // focus and Enter would close it.
    gtk_widget_grab_focus(keepOpen);
    return runAndDestroy(box) == GTK_RESPONSE_YES;
}

} // namespace QuolenDialog
