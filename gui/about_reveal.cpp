/*
 * On a right click, expands the window under a greeting for a pause, then restores its title.
 */
#include "about_reveal.h"

namespace gui {

void AboutReveal(MouseButton button, RevealSurface& surface, int collapsed_height, int expanded_height) {
  if (button != MouseButton::kRight) return;
  const std::string title = surface.Title();
  surface.SetTitle("Hello!");
  surface.SetOuterHeight(expanded_height);
  surface.RepaintNow();
  surface.Pause(kRevealMilliseconds);
  // The height becomes collapsed_height, whatever it was before.
  surface.SetOuterHeight(collapsed_height);
  surface.SetTitle(title);
}

}  // namespace gui
