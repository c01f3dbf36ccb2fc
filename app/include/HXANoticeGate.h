#pragma once
// When the app's own notices show (what became of a damaged database file, why a file cannot be
// opened or written). The splash ad covers everything while it shows: a notice shown just before
// it would vanish under it and come back after it, and one shown over it would stand between the
// person and the splash's skip button. So a notice waits while a splash shows or may still come,
// and then shows once, over the screens. Notices show one at a time, in the order they came: the
// next once the one on screen is closed.
//
// Each stretch in which a splash may come holds notices back: the launch until its splash has
// been asked for and any splash it showed has closed; a stay in the background until the
// return's splash request has been answered the same way. A hold ends when it is ended or when
// it is dropped (a splash freed without its close holds nothing back for ever).
//
// Main thread only.
#include <deque>
#include <functional>
#include <memory>

class HXANoticeGate : public std::enable_shared_from_this<HXANoticeGate> {
 public:
  // Called by the notice on screen once it is closed.
  using Closed = std::function<void()>;
  // Shows a notice; false when nothing could show it (the next one is tried).
  using Show = std::function<bool(Closed closed)>;

  class Hold {
   public:
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    // Ends the hold; later calls do nothing.
    void end();

   private:
    friend class HXANoticeGate;
    explicit Hold(std::weak_ptr<HXANoticeGate> gate) : gate_(std::move(gate)) {}
    std::weak_ptr<HXANoticeGate> gate_;
    bool ended_ = false;
  };

  static std::shared_ptr<HXANoticeGate> create() { return std::make_shared<HXANoticeGate>(); }

  // A stretch in which a splash may come begins: notices wait until it ends.
  std::shared_ptr<Hold> hold();
  // Shows the notice at once when nothing holds and no other notice is on screen; otherwise
  // it waits its turn: the turn of the main loop after the last hold has ended, or the close of
  // the notice before it.
  void post(Show show);

 private:
  void release();
  void showIfFree();

  int holds_ = 0;
  std::deque<Show> waiting_;
  bool showing_ = false;
  bool scheduled_ = false;
};
