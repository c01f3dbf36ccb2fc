#pragma once
// The scale the app's window is drawn at, kept per context.

namespace plat::ui {

// Pixels a point of the app's window is drawn at: what the desktop host set when it opened its
// window (its zoom), else the screen's scale, which screenshots are drawn at.
double mainWindowScale();
void setMainWindowScale(double scale);

}  // namespace plat::ui
