#include "write/RecoveryBatch.h"

#include <cstring>

#include "write/LogLine.h"

namespace vt {

TRecoveryBatch::TRecoveryBatch(const std::string& path, platform::IEventLog* log, platform::IEventLog** slot)
    : path_(path),
      folder_(TargetFolder::Open(path)),
      log_(log),
      slot_(slot),
      behind_(std::make_unique<TWriteBehind>(log)) {
    if (slot_) {
        slotWas_ = *slot_;
        *slot_ = behind_->Log();
    }
}

TRecoveryBatch::~TRecoveryBatch() {
    try {
        behind_->Wait();
    } catch (...) {
        // A log that throws loses the lines.
    }
    if (slot_ && !ended_) *slot_ = slotWas_;
}

bool TRecoveryBatch::End(const Ending& ending) {
    // Nothing is called complete before the target's file system has the
    // bytes and the names: a full or failing stick, a network share may
    // report a failed write only when it writes back.
    const int unsynced = behind_->WriteBackLast(folder_);
    if (slot_) *slot_ = slotWas_;
    ended_ = true;
    bool targetLines = unsynced != 0;
    if (unsynced != 0)
        AddLogEvent(log_, path_ + ending.writeBackFailed + std::strerror(unsynced), ending.errorImage);
    if (ending.open && ending.openFolder) {
        // Only the folder the batch wrote into is opened (as root, through
        // the desktop): not whatever the path names now, a link or another
        // folder put in its place.
        if (folder_.IsAt(path_)) {
            ending.openFolder(path_);
        } else {
            AddLogEvent(log_, path_ + ending.notOpened, ending.warningImage);
            targetLines = true;
        }
    }
    // A stopped batch ends with its stop line: the engine's, naming the
    // file or folder it was in, or the window's own for a stop no copy
    // looked at, or when lines about the target came after the engine's. A
    // batch whose write-back failed is not complete.
    const bool stopped = ending.stopped && ending.stopped();
    if (stopped) {
        const bool engineLine = ending.stopLineLogged && ending.stopLineLogged();
        if (!engineLine || targetLines) AddLogEvent(log_, ending.stopLine, ending.warningImage);
    } else if (unsynced == 0) {
        AddLogEvent(log_, ending.completeLine, ending.infoImage);
    }
    return !stopped && unsynced == 0;
}

}  // namespace vt
