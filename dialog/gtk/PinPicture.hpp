// The picture in the upper part of both PIN dialogs.
#pragma once

#include <gtk/gtk.h>

namespace QuolenDialog {

/// Width and height of the picture in pixels.
inline constexpr int kPictureWidth = 325;
inline constexpr int kPictureHeight = 178;

/// Returns a new widget of the picture's size that draws it (a certificate
/// card and a padlock). The caller packs it into a container.
GtkWidget* newPinPicture();

} // namespace QuolenDialog
