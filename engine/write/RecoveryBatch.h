// A window's recovery batch, from the folder the user chose to the batch's
// last line; both windows begin and end their batches here.
//
// The whole batch goes through one descriptor of the chosen folder and one
// write-behind (WriteBehind.h), so that every file takes the one way to its
// name, and the batch's lines (the engine's and the window's own) come in
// the order of its files. At the end the target's file system is written
// back through a descriptor opened with the folder, so that a failed write
// at any time of the batch is reported; only then is the batch called
// complete.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Reporting.h"
#include "write/TargetFolder.h"
#include "write/WriteBehind.h"

namespace vt {

class TRecoveryBatch {
public:
    // Opens the folder at Path for the batch. Its lines go into Log; where
    // the engine logs through a slot of its own (Slot, not null), the slot
    // holds the batch's ordered log until End.
    TRecoveryBatch(const std::string& path, platform::IEventLog* log, platform::IEventLog** slot = nullptr);
    ~TRecoveryBatch();
    TRecoveryBatch(const TRecoveryBatch&) = delete;
    TRecoveryBatch& operator=(const TRecoveryBatch&) = delete;

    const TargetFolder& Folder() const { return folder_; }
    TWriteBehind& Behind() { return *behind_; }
    // The log for the batch's lines: each after the lines of the files
    // handed over before it.
    platform::IEventLog* Log() { return behind_->Log(); }

    // How the window's batch ended, and the window's own words for it.
    struct Ending {
        std::string writeBackFailed;  // after the target's path, before the system's reason
        std::string notOpened;        // after the target's path: the folder is not the one written into
        std::string stopLine;
        std::string completeLine;
        std::uint8_t infoImage = 0, warningImage = 0, errorImage = 0;
        // Asked once the last files are written (a Stop may come while the
        // batch waits for them): the user stopped the batch; the engine
        // logged a stop line that names where it stopped.
        std::function<bool()> stopped;
        std::function<bool()> stopLineLogged;
        bool open = false;            // the window opens the target when done
        std::function<void(const std::string&)> openFolder;
    };
    // Waits for the files handed over, writes the target back (the files of
    // the last round named in the log when that fails), opens the folder
    // where the window does and it still is the one written into, and logs
    // the batch's last lines: the target's when its write-back failed or
    // it was not opened, the stop line where the engine's does not stand
    // last, or else the complete line when everything reached the disk.
    // True for a batch complete.
    bool End(const Ending& ending);

private:
    std::string path_;
    TargetFolder folder_;
    platform::IEventLog* log_;
    platform::IEventLog** slot_;
    platform::IEventLog* slotWas_ = nullptr;
    std::unique_ptr<TWriteBehind> behind_;
    bool ended_ = false;
};

}  // namespace vt
