#pragma once

// Transfer states of the host's file records (BaseFile::fileState).
namespace FileTransferState {

enum : int {
    None = 0,
    UploadWaiting = 1,
    Uploading = 2, // queued or running, paused or not
    Downloading = 3,
    Downloaded = 4,
    DownloadPaused = 5,
    // 6 is unused: a paused upload stays Uploading.
    Uploaded = 7,
    UploadFailed = 8,
    DownloadWaiting = 9,
    DownloadFailed = 10,
    Cancelled = 11,
    // Stored in the file service, no local copy.
    Remote = 12,
};

} // namespace FileTransferState
