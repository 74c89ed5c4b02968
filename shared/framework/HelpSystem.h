#pragma once

#include <QString>
#include <functional>

namespace jov {

// Called with the topic of a help request that no help provider took.
using UnhandledHelpHandler = std::function<void(const QString& topic)>;

class THelpSystem {
 public:
  // Hands the topic to the unhandled-help handler when one is set; otherwise nothing happens.
  static void ShowHelp(const QString& topic);
};

// Stores the unhandled-help handler (an empty one removes it).
void SetUnhandledHelpHandler(UnhandledHelpHandler handler);

}  // namespace jov
