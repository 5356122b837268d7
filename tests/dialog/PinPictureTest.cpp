// The picture atop both dialogs: its text keeps one size whatever the desktop's
// font settings, fits the picture and stays clear of the padlock.
#include "GtkLookup.hpp"
#include "support/XSession.hpp"

#include "dialog/QuolenDllDialog.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace QuolenTest;

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels; // 0x00RRGGBB, row by row
};

struct Bounds {
    int left = 1 << 30;
    int top = 1 << 30;
    int right = -1; // exclusive
    int bottom = -1;
    int pixels = 0;

    bool intersects(const Bounds& other) const
    {
        return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
    }
};

std::ostream& operator<<(std::ostream& out, const Bounds& bounds)
{
    return out << "x " << bounds.left << ".." << bounds.right << ", y " << bounds.top << ".." << bounds.bottom
               << " (" << bounds.pixels << " pixels)";
}

Bounds boundsOf(const Picture& picture, const std::function<bool(int x, int y)>& matches)
{
    Bounds bounds;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            if (matches(x, y)) {
                bounds.left = std::min(bounds.left, x);
                bounds.top = std::min(bounds.top, y);
                bounds.right = std::max(bounds.right, x + 1);
                bounds.bottom = std::max(bounds.bottom, y + 1);
                ++bounds.pixels;
            }
        }
    }
    return bounds;
}

// Whether the pixel at x, y (outside the picture: no) has a colour that matches.
bool colourAt(const Picture& picture, int x, int y, const std::function<bool(int r, int g, int b)>& matches)
{
    if (x < 0 || y < 0 || x >= picture.width || y >= picture.height) {
        return false;
    }
    const std::uint32_t pixel = picture.pixels[static_cast<std::size_t>(y * picture.width + x)];
    return matches(static_cast<int>((pixel >> 16) & 0xff), static_cast<int>((pixel >> 8) & 0xff),
                   static_cast<int>(pixel & 0xff));
}

// The text is white; nothing else in the picture is.
Bounds textOf(const Picture& picture)
{
    return boundsOf(picture, [&picture](int x, int y) {
        return colourAt(picture, x, y, [](int r, int g, int b) { return r >= 250 && g >= 250 && b >= 250; });
    });
}

// The padlock: its yellow body, and the thick pale blue bar of its shackle
// (only where a whole 5 x 5 square has that colour: the edges of white text
// over blue have it too, in thin lines).
Bounds padlockOf(const Picture& picture)
{
    const auto body = [](int r, int g, int b) { return r >= 230 && g >= 170 && g <= 230 && b <= 110; };
    const auto shackle = [](int r, int g, int b) {
        return std::abs(r - 217) <= 6 && std::abs(g - 227) <= 6 && std::abs(b - 242) <= 6;
    };
    return boundsOf(picture, [&](int x, int y) {
        if (colourAt(picture, x, y, body)) {
            return true;
        }
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                if (!colourAt(picture, x + dx, y + dy, shackle)) {
                    return false;
                }
            }
        }
        return true;
    });
}

// Shows a dialog, draws its picture as GTK draws it on the screen, and cancels.
Picture pictureOfADialog()
{
    Picture picture;
    LoopHook painter([&picture] {
        GtkWidget* dialog = findPinDialog();
        if (!onScreen(dialog)) {
            return false;
        }
        GtkWidget* area = findNamed(dialog, "pin-picture");
        picture.width = gtk_widget_get_allocated_width(area);
        picture.height = gtk_widget_get_allocated_height(area);
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, picture.width, picture.height);
        cairo_t* cr = cairo_create(surface);
        gtk_widget_draw(area, cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        picture.pixels.resize(static_cast<std::size_t>(picture.width * picture.height));
        for (int y = 0; y < picture.height; ++y) {
            std::memcpy(&picture.pixels[static_cast<std::size_t>(y * picture.width)], data + y * stride,
                        static_cast<std::size_t>(picture.width) * 4);
        }
        for (std::uint32_t& pixel : picture.pixels) {
            pixel &= 0xffffff;
        }
        cairo_surface_destroy(surface);
        gtk_button_clicked(GTK_BUTTON(findNamed(dialog, "cancel-button")));
        return true;
    });
    PinValidator validator = [](std::string) { return std::make_pair(false, std::string("Pin incorreto.")); };
    CQuolenDllDialog().showPin("Informe o PIN", &validator, true);
    return picture;
}

struct FontSetting {
    const char* name;
    const char* property; // of GtkSettings; nullptr for the defaults
    std::function<void(GtkSettings*)> apply;
};

TEST(PinPicture, textKeepsItsSizeWhateverTheDesktopFontSettings)
{
    XSession::instance();
    const std::vector<FontSetting> settings = {
        {"defaults", nullptr, [](GtkSettings*) {}},
        {"Xft DPI tripled", "gtk-xft-dpi", [](GtkSettings* s) { g_object_set(s, "gtk-xft-dpi", 288 * 1024, nullptr); }},
        {"large desktop font", "gtk-font-name",
         [](GtkSettings* s) { g_object_set(s, "gtk-font-name", "Sans Bold 26", nullptr); }},
    };
    const Picture usual = pictureOfADialog(); // also starts GTK, which owns the settings

    for (const FontSetting& setting : settings) {
        SCOPED_TRACE(setting.name);
        GtkSettings* desktop = gtk_settings_get_default();
        setting.apply(desktop);

        const Picture picture = pictureOfADialog();
        if (setting.property != nullptr) {
            gtk_settings_reset_property(desktop, setting.property);
        }

        const Bounds text = textOf(picture);
        const Bounds padlock = padlockOf(picture);
        ASSERT_GT(text.pixels, 200) << text;
        ASSERT_GT(padlock.pixels, 1000) << padlock;
        // Inside the picture with a margin: nothing cut at an edge.
        EXPECT_GE(text.left, 4) << text;
        EXPECT_GE(text.top, 4) << text;
        EXPECT_LE(text.right, picture.width - 4) << text;
        EXPECT_LE(text.bottom, picture.height - 4) << text;
        EXPECT_FALSE(text.intersects(padlock)) << "text " << text << ", padlock " << padlock;
        EXPECT_TRUE(picture.pixels == usual.pixels) << "the picture differs from the one drawn with the defaults";
    }
}

} // namespace
