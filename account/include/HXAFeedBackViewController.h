#pragma once
// The feedback form: a type, a message and a contact, sent to the service. Opened from the
// settings tab and from the album page (with that album's id and name).
#include <memory>
#include <string>

#include "HXABaseViewController.h"

class HXAFeedBackViewController : public HXABaseViewController {
 public:
  static std::shared_ptr<HXAFeedBackViewController> create() { return std::make_shared<HXAFeedBackViewController>(); }
  std::string className() const override { return "HXAFeedBackViewController"; }

  void setAlbumId(const std::string& albumId) { albumId_ = albumId; }
  void setAlbumName(const std::string& albumName) { albumName_ = albumName; }
  const std::string& albumId() const { return albumId_; }
  const std::string& albumName() const { return albumName_; }

 private:
  std::string albumId_;
  std::string albumName_;
};
