// The right-click reveal of a window's hidden about panel.
#pragma once

#include <string>

namespace gui {

enum class MouseButton { kLeft, kMiddle, kRight };

// What the reveal needs of a window; the platform supplies it.
class RevealSurface {
 public:
  virtual ~RevealSurface() = default;
  virtual std::string Title() const = 0;
  virtual void SetTitle(const std::string& title) = 0;
  virtual void SetOuterHeight(int pixels_at_96_dpi) = 0;
  virtual void RepaintNow() = 0;
  virtual void Pause(int milliseconds) = 0;
};

constexpr int kRevealMilliseconds = 4000;

// On a right-button release: "Hello!" and the expanded height for four
// seconds, during which the window takes no input, then the title and the
// collapsed height it had. Any other button does nothing.
void AboutReveal(MouseButton button, RevealSurface& surface, int collapsed_height, int expanded_height);

}  // namespace gui
