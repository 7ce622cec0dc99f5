// Ctrl-C while a download runs stops it between two receives, so that the partial holds only
// whole writes for the next run to go on from; elsewhere Ctrl-C ends the launcher as usual.
#pragma once

class InterruptWatch {
 public:
  InterruptWatch();
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  // Ctrl-C came since the watch began.
  bool interrupted() const;
};
