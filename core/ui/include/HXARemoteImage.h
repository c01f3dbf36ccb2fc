#pragma once
// Pictures from the network (covers, artwork, avatars) shown in image views: the shared image
// loader fetches and decodes them off the main thread; the view gets a toolkit image that carries
// the decoded pixels, shared with the loader's cache rather than copied, so the renderer draws
// the picture itself.
#include <functional>
#include <string>

#include "plat/net/image_loader.h"
#include "plat/ui/controls.h"

namespace HXARemoteImage {

// The toolkit image of a decoded download, named by its address; its pixel buffer stays owned
// by the decoded image, which the toolkit image keeps alive. None for none.
plat::ui::ImagePtr imageFrom(const plat::net::ImagePtr& decoded, const std::string& url);

// The decode box of a picture shown in `view`: `largest` points when given, else the view's
// bounds, else (a view not laid out yet) the screen; in the pixels of the window (its scale).
plat::net::DecodeSize decodeSizeFor(const plat::ui::View& view, plat::ui::Size largest = {});

// Shows `placeholder` in the view at once (an empty one clears it), then the picture at `url`
// once it arrives, decoded no bigger than decodeSizeFor(view, largest); a failed load keeps the
// placeholder. Loads are keyed by `owner` (the view
// itself when none): a new load for the same owner cancels the earlier one, and an empty `url`
// fetches nothing. `done(loaded)` (optional) runs once on the main queue when the load ends
// (an empty `url` ends as a failure), unless it is cancelled first. Without a current context
// only the placeholder is shown. `purpose` tells the loader's budget an ad creative from the rest.
void load(const plat::ui::ImageViewPtr& view, const std::string& url, plat::ui::ImagePtr placeholder,
          const void* owner = nullptr, std::function<void(bool loaded)> done = {}, plat::ui::Size largest = {},
          plat::net::ImagePurpose purpose = plat::net::ImagePurpose::Content);

// Cancels the owner's pending load: nothing of it runs afterwards. Safe while tearing down
// (does nothing when the context or its loader is gone).
void cancel(const void* owner);

}  // namespace HXARemoteImage
