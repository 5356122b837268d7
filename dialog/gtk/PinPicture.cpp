// Draws the dialogs' picture with cairo, so the library ships no image file.
#include "dialog/gtk/PinPicture.hpp"

#include <cmath>

namespace QuolenDialog {
namespace {

// Left and right inset of both title lines in pixels; the layout width below is the picture width
// less twice this, 325 − 32 = 293 pixels.
constexpr int kTitleMargin = 16;

// Traces a closed rounded rectangle with four quarter arcs, clockwise from the top-right corner;
// the caller then fills or strokes the path.
void roundedRectangle(cairo_t* cr, double x, double y, double width, double height, double radius)
{
    // Starting a new sub-path drops the current point, so the first arc is not joined by a
    // straight line to wherever earlier drawing ended.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + width - radius, y + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, x + width - radius, y + height - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, x + radius, y + height - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void drawBanner(cairo_t* cr)
{
    // The gradient runs diagonally from the picture's top-left corner (first colour stop) to its
    // bottom-right corner (second stop).
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, kPictureWidth, kPictureHeight);
    cairo_pattern_add_color_stop_rgb(gradient, 0, 0.09, 0.25, 0.49);
    cairo_pattern_add_color_stop_rgb(gradient, 1, 0.16, 0.45, 0.78);
    roundedRectangle(cr, 0.5, 0.5, kPictureWidth - 1, kPictureHeight - 1, 10);
    cairo_set_source(cr, gradient);
    cairo_fill(cr);
    // cairo_set_source took its own reference, so the pattern can be released once the fill is
    // done.
    cairo_pattern_destroy(gradient);
}

void drawCard(cairo_t* cr)
{
    // A certificate card with its chip, slightly turned.
    cairo_save(cr);
    // Every card coordinate below is relative to its centre at (100, 110), turned by −0.12 radians
    // (about 7 degrees); the cairo_restore at the end keeps this transform from reaching the
    // padlock and the title.
    cairo_translate(cr, 100, 110);
    cairo_rotate(cr, -0.12);
    // The card is 132 × 84, centred on the new origin, so it spans −66 to 66 across and −42 to 42
    // down.
    roundedRectangle(cr, -66, -42, 132, 84, 8);
    cairo_set_source_rgb(cr, 0.97, 0.98, 1.0);
    // Filling with preserve keeps the path, so the same outline is then stroked as a thin
    // translucent border.
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.25);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);

    roundedRectangle(cr, -52, -20, 30, 24, 4);
    cairo_set_source_rgb(cr, 0.87, 0.71, 0.29);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.62, 0.48, 0.15);
    cairo_stroke(cr);
    // The two lines split the chip into four parts along y = −8 and x = −37, the centre lines of
    // its −52…−22 by −20…4 box.
    cairo_move_to(cr, -52, -8);
    cairo_line_to(cr, -22, -8);
    cairo_move_to(cr, -37, -20);
    cairo_line_to(cr, -37, 4);
    cairo_stroke(cr);

    cairo_set_source_rgb(cr, 0.55, 0.62, 0.72);
    for (int line = 0; line < 3; ++line) {
        // Three bars 8 pixels apart from y = 14; the last one is 60 wide instead of 96.
        roundedRectangle(cr, -52, 14 + line * 8, line == 2 ? 60 : 96, 4, 2);
        cairo_fill(cr);
    }
    roundedRectangle(cr, -10, -22, 62, 6, 3);
    cairo_set_source_rgb(cr, 0.16, 0.45, 0.78);
    cairo_fill(cr);
    cairo_restore(cr);
}

void drawPadlock(cairo_t* cr)
{
    const double x = 212;
    const double y = 78;
    cairo_set_line_width(cr, 9);
    cairo_set_source_rgb(cr, 0.85, 0.89, 0.95);
    // cairo draws from angle π on to 2π here, so the shackle is the upper half circle of radius 22
    // around (x + 33, y), from (x + 11, y) over the top to (x + 55, y); the right leg then goes
    // down to y + 8.
    cairo_arc(cr, x + 33, y, 22, M_PI, 0);
    cairo_line_to(cr, x + 55, y + 8);
    // Moving without a line starts the left leg as its own sub-path, so one stroke draws the arc
    // and both legs at width 9.
    cairo_move_to(cr, x + 11, y);
    cairo_line_to(cr, x + 11, y + 8);
    cairo_stroke(cr);

    // The body starts at y + 6, two pixels above the ends of the legs, so the shackle meets it
    // without a gap.
    roundedRectangle(cr, x, y + 6, 66, 54, 8);
    cairo_set_source_rgb(cr, 1.0, 0.80, 0.25);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 1.5);
    cairo_set_source_rgb(cr, 0.70, 0.52, 0.08);
    cairo_stroke(cr);

    cairo_set_source_rgb(cr, 0.36, 0.26, 0.04);
    // The keyhole is a circle of radius 7 with a 6 × 18 bar hanging from just below its centre.
    cairo_arc(cr, x + 33, y + 27, 7, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_rectangle(cr, x + 30, y + 28, 6, 18);
    cairo_fill(cr);
}

// One line of the picture's text. The layout is made for cr alone, not from
// the widget: its font, size and rendering are the picture's own, so no desktop
// font, DPI or scaling setting can make the text outgrow the picture.
void drawTitleLine(cairo_t* cr, const char* text, int pixelSize, PangoWeight weight, double y)
{
    PangoLayout* layout = pango_cairo_create_layout(cr);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(pango_layout_get_context(layout), options);
    cairo_font_options_destroy(options);
    // The font options were changed on the layout's context, so the layout is told to measure its
    // text again with them.
    pango_layout_context_changed(layout);

    PangoFontDescription* font = pango_font_description_from_string("Sans");
    // An absolute size is given in Pango units of device pixels, so 17 becomes 17 × PANGO_SCALE
    // whatever the screen resolution.
    pango_font_description_set_absolute_size(font, pixelSize * PANGO_SCALE);
    pango_font_description_set_weight(font, weight);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    // A fallback font wider than expected is shortened, never cut at the edge.
    pango_layout_set_width(layout, (kPictureWidth - 2 * kTitleMargin) * PANGO_SCALE);
    // With the width set above, text that does not fit in 293 pixels ends in an ellipsis instead
    // of running past the edge.
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    pango_layout_set_text(layout, text, -1);

    // The current point becomes the top-left corner of the layout, so y is the top of each line's
    // box, not its baseline.
    cairo_move_to(cr, kTitleMargin, y);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
}

// Both lines stay above the padlock, whose shackle starts about 50 pixels down.
void drawTitle(cairo_t* cr)
{
    // The source colour set once here serves both lines, since showing a layout paints with the
    // current source.
    cairo_set_source_rgb(cr, 1, 1, 1);
    drawTitleLine(cr, "Quolen Service", 17, PANGO_WEIGHT_BOLD, 10);
    drawTitleLine(cr, "Certificado digital protegido por senha", 11, PANGO_WEIGHT_NORMAL, 31);
}

gboolean drawPicture(GtkWidget*, cairo_t* cr, gpointer)
{
    drawBanner(cr);
    drawCard(cr);
    drawPadlock(cr);
    drawTitle(cr);
    // Returning TRUE ends the draw signal here, so no later handler paints over the picture.
    return TRUE;
}

} // namespace

GtkWidget* newPinPicture()
{
    GtkWidget* area = gtk_drawing_area_new();
    // The name lets a GTK style sheet select this widget as #pin-picture.
    gtk_widget_set_name(area, "pin-picture");
    // The size request fixes the widget at the picture's size; the drawing uses fixed coordinates
    // and never reads the widget's allocation.
    gtk_widget_set_size_request(area, kPictureWidth, kPictureHeight);
    // Centring keeps the area at its requested width when the dialog is wider, instead of
    // stretching it with an undrawn strip.
    gtk_widget_set_halign(area, GTK_ALIGN_CENTER);
    g_signal_connect(area, "draw", G_CALLBACK(drawPicture), nullptr);
    return area;
}

} // namespace QuolenDialog
