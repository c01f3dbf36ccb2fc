#include "BHPlayView.h"

#include "vexo/db/HXADBAlbumModel.h"

std::shared_ptr<BHPlayView> BHPlayView::initWithFrame(const plat::ui::Rect& frame) {
  auto view = std::make_shared<BHPlayView>();
  view->setFrame(frame);
  return view;
}

void BHPlayView::setAlbumModel(std::shared_ptr<HXADBAlbumModel> album, std::shared_ptr<HXADBAlbumChaptersModel> chapter) {
  album_ = std::move(album);
  chapter_ = std::move(chapter);
}

void BHPlayView::showSleepReminder(const std::string& text) {
  sleepReminder_ = "💤 " + text;
  sleepReminderShown_ = true;
}

void BHPlayView::hideSleepReminder() {
  sleepReminder_.clear();
  sleepReminderShown_ = false;
}
