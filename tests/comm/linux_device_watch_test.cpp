// The watch for a device that went away, against folders and links that change
// while it is being placed: a USB adapter's by-id link, its folders and its
// device node come and go in quick steps, and the watch must see the end of it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>

#include "platform/comm/device_watch.h"
#include "platform/events/reactor.h"
#include "tests/support/temp_dir.h"

namespace {

using nuv::testing::TempDir;

// The station's use of the watch: each call is an attempt to open; one that
// fails watches again, without looking at once, as after a refused open.
class DeviceComesBack {
  public:
    DeviceComesBack(std::string link, std::string newTarget)
        : link_(std::move(link)), newTarget_(std::move(newTarget)) {}

    bool Watch(bool lookAtOnce) {
        std::string reason;
        bool watching = nuv::comm::WatchForDevice(
            link_, [this] { attempt(); }, reason, lookAtOnce);
        EXPECT_TRUE(watching) << reason;
        return watching;
    }
    bool Back() const { return back_; }

  private:
    void attempt() {
        char target[256] = {};
        if (readlink(link_.c_str(), target, sizeof target - 1) > 0 && newTarget_ == target &&
            nuv::comm::DeviceShown(link_)) {
            back_ = true;
            nuv::comm::StopWatchingForDevice();
            return;
        }
        Watch(false);
    }

    std::string link_;
    std::string newTarget_;
    bool back_ = false;
};

void makeNode(const std::string& path) {
    std::ofstream node(path);
    ASSERT_TRUE(node.good()) << path;
}

// The steps of an unplug and a plug-in as udev takes them, as fast as they go.
void unplugAndPlugIn(const std::string& root, const std::string& oldNode,
                     const std::string& newNode) {
    std::string serial = root + "/serial", byId = serial + "/by-id", link = byId + "/adapter";
    unlink(oldNode.c_str());
    unlink(link.c_str());
    rmdir(byId.c_str());
    rmdir(serial.c_str());
    makeNode(newNode);
    mkdir(serial.c_str(), 0700);
    mkdir(byId.c_str(), 0700);
    std::string fresh = link + ".new";
    ASSERT_EQ(symlink(newNode.c_str(), fresh.c_str()), 0);
    ASSERT_EQ(rename(fresh.c_str(), link.c_str()), 0);
}

// Each round races the watch's placing (and its renewal after each failed
// attempt) against the steps; a round whose last step made no call is the
// fault. The limit only ends a failing round.
TEST(DeviceWatch, SeesADeviceComeBackWhatEverStepsRaceItsPlacing) {
    constexpr int kRounds = 300;
    constexpr int kRoundLimitMs = 5000;
    for (int round = 0; round < kRounds; ++round) {
        TempDir root("device-watch");
        std::string pts = root.path() + "/pts";
        std::string oldNode = pts + "/old", newNode = pts + "/new";
        std::string link = root.path() + "/serial/by-id/adapter";
        ASSERT_EQ(mkdir(pts.c_str(), 0700), 0);
        ASSERT_EQ(mkdir((root.path() + "/serial").c_str(), 0700), 0);
        ASSERT_EQ(mkdir((root.path() + "/serial/by-id").c_str(), 0700), 0);
        makeNode(oldNode);
        ASSERT_EQ(symlink(oldNode.c_str(), link.c_str()), 0);

        DeviceComesBack device(link, newNode);
        ASSERT_TRUE(device.Watch(false));
        std::thread steps(unplugAndPlugIn, root.path(), oldNode, newNode);
        bool late = false;
        nuv::events::TimerId limit = nuv::events::StartTimer(kRoundLimitMs, [&] { late = true; });
        while (!device.Back() && !late)
            nuv::events::RunOnce(-1);
        steps.join();
        nuv::events::CancelTimer(limit);
        nuv::comm::StopWatchingForDevice();
        ASSERT_TRUE(device.Back()) << "round " << round << ": the device's return made no call";
    }
}

} // namespace
