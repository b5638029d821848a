/*
 * Keeps a process-wide list of callbacks, each under its own id, and runs them on a broadcast. The
 * list and the id counter have no lock, so adding, removing and broadcasting must all happen on
 * one thread.
 */
#include "common/LibraryChanged.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

struct Listener {
    int id;
    std::function<void()> callback;
};

std::vector<Listener>& listeners()
{
    static std::vector<Listener> list;
    return list;
}

int g_nextListenerId = 1;

} // namespace

int AddLibraryListener(std::function<void()> callback)
{
    const int id = g_nextListenerId++;
    listeners().push_back({id, std::move(callback)});
    return id;
}

void RemoveLibraryListener(int id)
{
    std::erase_if(listeners(), [id](const Listener& l) { return l.id == id; });
}

void BroadcastLibraryChanged()
{
    // Ids, not the callbacks themselves: a callback may close a window, which removes its listener.
    std::vector<int> ids;
    for (const Listener& l : listeners())
        ids.push_back(l.id);
    for (int id : ids) {
        auto& list = listeners();
        const auto it = std::find_if(list.begin(), list.end(), [id](const Listener& l) { return l.id == id; });
        if (it != list.end()) {
            // Copied because the callback may remove its own listener or add one, either of which
            // can destroy or move the stored function while it runs.
            const std::function<void()> callback = it->callback;
            callback();
        }
    }
}
