#pragma once
// Pieces the login and registration forms share: the rounded input box with its symbol and
// field, the field colours, and the keyboard avoidance of a scrolling form.
#include <memory>
#include <string>
#include <vector>

#include "plat/notification.h"
#include "plat/ui/ui.h"

namespace account_form {

// Side margin of the form's boxes and buttons, and a box's height.
inline constexpr double kInset = 30;
inline constexpr double kBoxHeight = 56;
inline constexpr double kCornerRadius = 12;
// Tag of the first input box; the boxes follow in form order.
inline constexpr std::int64_t kFirstBoxTag = 1000;

// Adds to `content` a box (tag, theme surface, corner radius 12) at `frame` holding the symbol
// (20 × 20, 16 from the left, centred) and a field 12 right of it, 16 from the right, 40 high:
// no border, system 17, clear button while editing. Answers the field.
std::shared_ptr<plat::ui::TextField> makeInputBox(const plat::ui::ViewPtr& content, plat::ui::Rect frame,
                                                  std::int64_t tag, const std::string& symbol,
                                                  const std::string& placeholderKey,
                                                  const std::weak_ptr<plat::ui::TextFieldDelegate>& delegate);
// Text colour and a freshly looked-up placeholder in the theme's placeholder colour.
void updateTextFieldColors(const std::shared_ptr<plat::ui::TextField>& field, const std::string& placeholderKey);
// The theme surface on every subview of content whose tag lies in [first, last].
void updateBoxColors(const plat::ui::ViewPtr& content, std::int64_t first, std::int64_t last);
// The page colour on the screen's view and its content view.
void updatePageColors(const plat::ui::ViewPtr& view, const plat::ui::ViewPtr& content);
// A full-screen scroll view with the page's traits and its content view (screen-wide, pinned
// to the top).
plat::ui::ScrollViewPtr makeScrollingPage(const plat::ui::ViewPtr& view, plat::ui::ViewPtr& content);
// Sizes the content view to end `bottomMargin` below `last`, and the scroll view's content.
void fitContent(const plat::ui::ScrollViewPtr& scroll, const plat::ui::ViewPtr& content,
                const plat::ui::ViewPtr& last, double bottomMargin);

// The loading HUD on the screen's view, and its hiding (only the HUD: a toast shown meanwhile
// stays).
void showLoading(const plat::ui::ViewPtr& view);
void hideLoading(const plat::ui::ViewPtr& view);

// Keyboard will-show: the scroll view's bottom content and indicator insets become the
// keyboard's height over its animation; the first of `fields` that is first responder is
// scrolled into view, grown by 20 above and below. Will-hide: both insets go back to zero.
void keyboardWillShow(const plat::Notification& note, const plat::ui::ScrollViewPtr& scroll,
                      const std::vector<std::shared_ptr<plat::ui::TextField>>& fields);
void keyboardWillHide(const plat::Notification& note, const plat::ui::ScrollViewPtr& scroll);

}  // namespace account_form
