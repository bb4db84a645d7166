// The main-loop hop (see main_loop.h).
#include "shell/gtk/main_loop.h"

#include <glib.h>

namespace orlavex::shell {

void queueOnMainLoop(std::function<void()> work, bool urgent) {
  // The heap copy belongs to the idle source, whose destroy notify deletes it after the single
  // run.
  g_idle_add_full(
      urgent ? G_PRIORITY_HIGH : G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void runOnMainLoop(std::function<void()> work) {
  // Ownership exists only while a thread runs the loop; before that, even the main thread queues.
  if (g_main_context_is_owner(g_main_context_default())) {
    work();
    return;
  }
  queueOnMainLoop(std::move(work));
}

}  // namespace orlavex::shell
