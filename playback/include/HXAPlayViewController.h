#pragma once
// The player screen. There is one per process, made by the app manager on first request and
// pushed by every screen that plays something. Its view and playback are not built yet.
#include <memory>
#include <string>

#include "HXABaseViewController.h"

class HXAPlayViewController : public HXABaseViewController {
 public:
  static std::shared_ptr<HXAPlayViewController> create() { return std::make_shared<HXAPlayViewController>(); }
  std::string className() const override { return "HXAPlayViewController"; }

  // Prepares the engine with an empty source (a mini player restored from the history).
  void playTest();
  // Saves the current album and chapter rows (at termination).
  void saveDbAlbumAndChapter();
};
