// The FLTK widget of a TPlot: the frame, grid lines, tick labels, axis
// titles and the curve, drawn from the control's data on every redraw.
#pragma once

#include <FL/Fl_Widget.H>

#include "platform/Controls.h"

namespace platform::fltk {

class PlotWidget : public Fl_Widget {
 public:
  PlotWidget(const TPlot& plot, int x, int y, int w, int h);
  void draw() override;

 private:
  const TPlot& plot_;
};

}  // namespace platform::fltk
