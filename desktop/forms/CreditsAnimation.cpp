/*
 * Steps the credits through 18 phases: a fade from light grey to black (phases 0–2), black through
 * 14, and a fade back (15–16).
 */
#include "desktop/forms/CreditsAnimation.h"

namespace jov {

CreditsAnimation::State CreditsAnimation::Tick() {
  QColor color;
  switch (phase_) {
    case 0:
    case 16:
      color = QColor(192, 192, 192);
      break;
    case 1:
    case 15:
      color = QColor(128, 128, 128);
      break;
    // Phase 17 draws white on the white panel while the next line is swapped in, so the change is
    // unseen; the phase then restarts.
    case 17:
      color = Qt::white;
      if (!lines_.isEmpty()) {
        line_ = (line_ + 1) % int(lines_.size());
        text_ = lines_.at(line_);
      }
      phase_ = 0;
      return {color, text_};
    default:
      color = Qt::black;
      break;
  }
  ++phase_;
  return {color, text_};
}

}  // namespace jov
