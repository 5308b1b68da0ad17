#pragma once
// The lock file by which serial programs on this system tell each other that a port is in use:
// LCK..NAME in the system's lock folder, holding the owner's process id as ten right-aligned
// decimal digits and a newline.

#include <sys/types.h>

#include <string>

namespace platform {

// The system's lock folder: /run/lock, else /var/lock; empty when neither is a folder.
std::string SystemLockFolder();

// The lock file's name for a device: "LCK.." and the device's path below /dev, symbolic links
// resolved and any further "/" written as "_": LCK..ttyUSB0, LCK..pts_3. Empty for an empty path.
std::string LockFileName(const std::string& devicePath);

class LockFile {
 public:
  enum class Outcome {
    Taken,         // the lock file is ours until release
    Held,          // a live process holds the port (this one too, through another lock), or the
                   // lock file exists and cannot be read
    NotAvailable,  // the folder is missing or cannot be written, and no live lock is there;
                   // nothing is held
  };

  LockFile() = default;
  ~LockFile() { release(); }
  LockFile(LockFile&& other) noexcept;
  LockFile& operator=(LockFile&& other) noexcept;
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;

  // Takes the lock of devicePath in folder. A lock file whose process no longer runs, whose
  // content names no process, or that names this process but is none of the locks it holds (a
  // process of an earlier life had the same id), is removed and replaced by ours. The lock file
  // appears with its content whole: it is written to a temporary file in folder first and linked
  // to its name. When folder cannot be written, the lock file there is only looked at: a live
  // holder or a lock that cannot be read gives Held; a stale one stays.
  Outcome take(const std::string& folder, const std::string& devicePath);
  // Removes the lock file that take created. Idempotent.
  void release();

  // The lock file held; empty when none.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  // The held file's identity, by which this process knows its own locks.
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

}  // namespace platform
