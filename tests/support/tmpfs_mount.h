// A tmpfs mounted for one test (a small or read-only disk), unmounted after it.
// Mounting needs root, of a user namespace if need be (helper_process.h).
#pragma once

#include <sys/mount.h>
#include <sys/stat.h>

#include <string>

namespace nuv::testsupport {

class Mount {
  public:
    Mount(const std::string& path, const std::string& options, bool readOnly = false)
        : path_(path) {
        mkdir(path_.c_str(), 0755);
        mounted_ =
            mount("tmpfs", path_.c_str(), "tmpfs", readOnly ? MS_RDONLY : 0, options.c_str()) == 0;
    }
    ~Mount() {
        if (mounted_)
            umount2(path_.c_str(), MNT_DETACH);
    }
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;
    bool mounted() const { return mounted_; }
    // Gives the disk room again (a new size) without touching what it holds.
    bool Remount(const std::string& options) {
        return mounted_ && mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT, options.c_str()) == 0;
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    bool mounted_ = false;
};

} // namespace nuv::testsupport
