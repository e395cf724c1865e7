#pragma once

// File-type codes of the host's file records, as chat items and media
// records carry them.
namespace FileDefines {

enum FileType {
    FileType_Image = 0,       // an image shown inline in chat
    FileType_Voice = 1,
    FileType_Photo = 2,       // photos and thumbnails
    FileType_MessageFile = 3, // a file attached to a chat message
    FileType_Video = 4,
    FileType_File = 5,        // any other stored file
    FileType_Audio = 6,
};

} // namespace FileDefines
