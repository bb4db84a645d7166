#pragma once
// The one way to hop onto the GTK main loop: WebKit and GTK may only be
// touched from the loop's thread, while asynchronous commands and the test
// probe work on others.
#include <functional>

namespace orlavex::shell {

// Queues `work` to run once on the main loop. `urgent` runs it ahead of
// drawing and input (start-up uses it so the windows appear at once).
void queueOnMainLoop(std::function<void()> work, bool urgent = false);

// Runs `work` now when called on the main loop's thread, else queues it.
void runOnMainLoop(std::function<void()> work);

}  // namespace orlavex::shell
