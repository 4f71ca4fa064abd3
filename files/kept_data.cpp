/*
 * Hands each report to the registered listeners in the order of their ids, and remembers the path
 * of the latest Kept event until it is cleared.
 */
#include "files/kept_data.h"

#include <map>

namespace nuv {
namespace {

std::map<int, KeptDataListener>& listeners() {
    static std::map<int, KeptDataListener> all;
    return all;
}
int nextId = 0;
std::string latestKept;

} // namespace

int AddKeptDataListener(KeptDataListener listener) {
    listeners()[++nextId] = std::move(listener);
    return nextId;
}

void RemoveKeptDataListener(int id) {
    listeners().erase(id);
}

void ReportKeptData(const KeptDataReport& report) {
    // Set before the listeners run, so they can already read the new path.
    if (report.event == KeptEvent::Kept)
        latestKept = report.hostPath;
    // A copy: a listener may add or remove listeners.
    std::map<int, KeptDataListener> now = listeners();
    // A listener removed during this round is still called from the copy.
    for (auto& [id, listener] : now)
        listener(report);
}

const std::string& LatestKeptPath() {
    return latestKept;
}

void ClearLatestKeptPath() {
    latestKept.clear();
}

} // namespace nuv
