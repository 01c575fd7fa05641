// Opening a paged document: the viewer starts an engine for the open path and waits for its outcome.
#include "paged/engine.h"
#include "shell/viewer.h"

void Viewer::OpenPagedDocument(FileKind) {
    loadState = LoadPending;
    showLoading = false;
    pendingRequests.clear();
    if (engine) engine->Stop();
    engine = Engine::Start(mainWindow, path, password);
    if (!engine) {
        // Without a thread nothing would ever arrive: fail with the generic text.
        loadState = LoadFailed;
        errorText.clear();
    } else if (mainWindow) {
        SetTimer(mainWindow, 2, 300, nullptr);
    }
    Layout(false);
    LayoutMainWindow(); // the previous file's contents panel and buttons go now, not when the outcome arrives
    if (mainWindow) InvalidateRect(mainWindow, nullptr, FALSE);
    if (viewWindow) InvalidateRect(viewWindow, nullptr, FALSE);
}
