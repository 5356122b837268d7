// Widget look-up for the dialog tests.
#include "GtkLookup.hpp"

#include <cstring>

namespace QuolenTest {
namespace {

// Returns the first visible top-level window that matches, and stops looking once one is found.
// g_list_free frees only the list, not the windows in it.
GtkWidget* findVisibleToplevel(const std::function<bool(GtkWidget*)>& matches)
{
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* item = windows; item != nullptr && found == nullptr; item = item->next) {
        auto* widget = GTK_WIDGET(item->data);
        if (gtk_widget_get_visible(widget) && matches(widget)) {
            found = widget;
        }
    }
    g_list_free(windows);
    return found;
}

// Searches depth-first: root itself first, then each child's subtree in turn. A widget that is not
// a container ends its branch.
GtkWidget* findBelow(GtkWidget* root, const std::function<bool(GtkWidget*)>& matches)
{
    if (root == nullptr) {
        return nullptr;
    }
    if (matches(root)) {
        return root;
    }
    if (!GTK_IS_CONTAINER(root)) {
        return nullptr;
    }
    // gtk_container_forall takes a plain C callback, so the predicate and the result travel
    // through the data pointer. forall also visits internal children.
    struct Search {
        const std::function<bool(GtkWidget*)>* matches;
        GtkWidget* found;
    } search{&matches, nullptr};
    gtk_container_forall(
        GTK_CONTAINER(root),
        [](GtkWidget* child, gpointer data) {
            auto* state = static_cast<Search*>(data);
            // forall cannot stop early, so once a match is found the remaining children are
            // skipped here.
            if (state->found == nullptr) {
                state->found = findBelow(child, *state->matches);
            }
        },
        &search);
    return search.found;
}

} // namespace

GtkWidget* findPinDialog()
{
    return findVisibleToplevel([](GtkWidget* widget) {
        const char* title = gtk_window_get_title(GTK_WINDOW(widget));
        // Message dialogs are excluded so that an error box with the same caption is not taken for
        // the PIN dialog.
        return !GTK_IS_MESSAGE_DIALOG(widget) && title != nullptr && std::strcmp(title, kDialogCaption) == 0;
    });
}

GtkWidget* findMessageBox()
{
    return findVisibleToplevel([](GtkWidget* widget) { return GTK_IS_MESSAGE_DIALOG(widget); });
}

GtkWidget* findNamed(GtkWidget* root, const char* name)
{
    return findBelow(root, [name](GtkWidget* widget) { return std::strcmp(gtk_widget_get_name(widget), name) == 0; });
}

GtkWidget* findButton(GtkWidget* root, const std::string& label)
{
    return findBelow(root, [&label](GtkWidget* widget) {
        if (!GTK_IS_BUTTON(widget)) {
            return false;
        }
        const char* text = gtk_button_get_label(GTK_BUTTON(widget));
        return text != nullptr && label == text;
    });
}

LoopHook::LoopHook(std::function<bool()> step) : m_step(std::move(step))
{
    // Every 15 ms the default context calls step. this is the source's data, so the hook must stay
    // in place while the source lives, which is why copying is deleted.
    m_source = g_timeout_add(
        15,
        [](gpointer self) -> gboolean {
            auto* hook = static_cast<LoopHook*>(self);
            if (!hook->m_step()) {
                return G_SOURCE_CONTINUE;
            }
            // Zeroing the id after the source removes itself keeps the destructor from removing it
            // a second time.
            hook->m_source = 0;
            return G_SOURCE_REMOVE;
        },
        this);
}

LoopHook::~LoopHook()
{
    if (m_source != 0) {
        g_source_remove(m_source);
    }
}

bool onScreen(GtkWidget* window)
{
    GdkWindow* surface = window != nullptr ? gtk_widget_get_window(window) : nullptr;
    // A window counts only if it has a GdkWindow, is mapped and is not in the withdrawn state.
    return surface != nullptr && gtk_widget_get_mapped(window) &&
           (gdk_window_get_state(surface) & GDK_WINDOW_STATE_WITHDRAWN) == 0;
}

std::string describeMessageBox(GtkWidget* box)
{
    gchar* text = nullptr;
    // g_object_get hands out a copy of the text, which is freed with g_free after it is copied
    // into description.
    g_object_get(box, "text", &text, nullptr);
    const char* title = gtk_window_get_title(GTK_WINDOW(box));
    std::string description = std::string(title != nullptr ? title : "") + "|" + (text != nullptr ? text : "");
    g_free(text);
    return description;
}

} // namespace QuolenTest
