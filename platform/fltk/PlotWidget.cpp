/*
 * Paints a plot from the data its control returns at each redraw, keeping no copy. draw() sets
 * fixed margins aside, maps values to pixels, then paints background, grid, frame, texts and curve
 * in that order, so later strokes cover earlier ones.
 */
#include "platform/fltk/PlotWidget.h"

#include <FL/fl_draw.H>

#include <cmath>
#include <string>

namespace platform::fltk {

namespace {

// Room around the plotting area for the labels, pixels.
constexpr int kLeftRoom = 52;
constexpr int kRightRoom = 12;
constexpr int kTopRoom = 24;
constexpr int kBottomRoom = 38;

}  // namespace

// Holds only a reference, so the plot must outlive the widget.
PlotWidget::PlotWidget(const TPlot& plot, int x, int y, int w, int h)
    : Fl_Widget(x, y, w, h, nullptr), plot_(plot) {}

void PlotWidget::draw() {
  const PlotData& d = plot_.Data();
  fl_push_clip(x(), y(), w(), h());
  fl_color(FL_WHITE);
  fl_rectf(x(), y(), w(), h());
  const int left = x() + kLeftRoom, top = y() + kTopRoom;
  const int right = x() + w() - kRightRoom, bottom = y() + h() - kBottomRoom;
  // Leaves just the white background when the margins use up the widget (width 64: 64 - 12 - 52 =
  // 0) or a range is empty, which would make px or py divide by zero.
  if (right <= left || bottom <= top || d.x_max <= d.x_min || d.y_max <= d.y_min) {
    fl_pop_clip();
    return;
  }
  auto px = [&](double v) {
    return left +
           static_cast<int>(std::lround((right - left) * (v - d.x_min) / (d.x_max - d.x_min)));
  };
  // Screen rows grow downwards, so y_max maps to top: with 0 to 10 over 200 pixels, 7.5 lands 50
  // below it.
  auto py = [&](double v) {
    return top +
           static_cast<int>(std::lround((bottom - top) * (d.y_max - v) / (d.y_max - d.y_min)));
  };
  fl_font(labelfont(), labelsize());
  fl_color(fl_rgb_color(0xd0, 0xd0, 0xd0));
  for (double t : d.x_ticks) fl_line(px(t), top, px(t), bottom);
  for (double t : d.y_ticks) fl_line(left, py(t), right, py(t));
  fl_color(FL_BLACK);
  fl_rect(left, top, right - left + 1, bottom - top + 1);
  for (double t : d.x_ticks)
    fl_draw(PlotTickText(t).c_str(), px(t) - 20, bottom + 2, 40, fl_height(), FL_ALIGN_CENTER);
  for (double t : d.y_ticks)
    fl_draw(PlotTickText(t).c_str(), x(), py(t) - fl_height() / 2, kLeftRoom - 6, fl_height(),
            FL_ALIGN_RIGHT);
  fl_draw(d.x_label.c_str(), left, bottom + 4 + fl_height(), right - left, fl_height(),
          FL_ALIGN_CENTER);
  fl_draw(d.title.c_str(), left, y() + 4, right - left, fl_height(), FL_ALIGN_CENTER);
  fl_draw(d.y_label.c_str(), x() + 2, y() + 4, kLeftRoom, fl_height(), FL_ALIGN_LEFT);
  fl_color(fl_rgb_color(0x1f, 0x5f, 0xbf));
  fl_line_style(FL_SOLID, 2);
  for (size_t i = 1; i < d.points.size(); ++i)
    fl_line(px(d.points[i - 1].x), py(d.points[i - 1].y), px(d.points[i].x), py(d.points[i].y));
  // FLTK keeps the line style between widgets, so the default is restored.
  fl_line_style(0);
  fl_pop_clip();
}

}  // namespace platform::fltk
