#pragma once
// The page's two message handlers on a view's content manager: "shell_ipc" (the bridge's calls)
// and "shell_drag" (a press on a drag region). Both take a message only with the run's key, from
// a view showing our own page.
#include <webkit2/webkit2.h>

#include <memory>

namespace shell {

struct AppState;
class WindowImpl;

void attach_page_messages(WebKitUserContentManager* manager, const std::shared_ptr<AppState>& app,
                          const std::weak_ptr<WindowImpl>& window);

}  // namespace shell
