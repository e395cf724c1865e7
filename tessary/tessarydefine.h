/*
 * Groups the drive's enumerations in one namespace and registers each with Qt's meta-object system
 * through Q_ENUM_NS. They are plain enums, so they convert to integers without a cast, and code
 * such as TessaryFile compares an integer state with an enumerator directly. There is no logic
 * here; every value is written out, so adding an enumerator does not shift the others.
 */
#pragma once

#include "tessary_export.h"

#include <QObject>

// The drive's vocabulary. QML reads the enumerators by name, so names are
// kept exactly as the pages use them.
namespace TessaryDefine {
// Q_ENUM_NS needs this macro in the same namespace, and the export lets other libraries link to
// the namespace's meta-object.
Q_NAMESPACE_EXPORT(TESSARY_EXPORT)

enum DriveNodeType {
    Node_Root = 0,
    Node_Folder = 1,
    Node_File = 2,
    Node_Recycled = 3, // the trash row and the temporary row
};
Q_ENUM_NS(DriveNodeType)

enum DriveFileType {
    // Values 0, 1 and 3 equal those of the root, folder and recycled node types; 2, which is
    // Node_File there, is left out because files get a concrete type from 4 up.
    File_Root = 0,
    File_Folder = 1,
    File_Recycled = 3,
    File_Unknown = 4,
    File_Pdf = 5,
    File_Doc = 6,
    File_Excel = 7,
    File_Photos = 8,
    File_Video = 9,
    File_Audio = 10,
    File_Installation = 11,
    File_Compressed = 12,
    File_All = 13, // search filter only
};
Q_ENUM_NS(DriveFileType)

enum ModifyTimeType {
    ModifyTime_All_Time = 0,
    ModifyTime_Today = 1,
    ModifyTime_Yesterday = 2,
    ModifyTime_Last_7_days = 3,
    ModifyTime_Last_30_days = 4,
    ModifyTime_Last_90_days = 5,
    ModifyTime_Custom = 6,
};
Q_ENUM_NS(ModifyTimeType)

enum NodeSyncState {
    SyncState_Unknown = 0,
    SyncState_Syncing = 1,  // changed locally, not yet answered by the server
    SyncState_Finished = 2, // confirmed by the server
};
Q_ENUM_NS(NodeSyncState)

enum FileState {
    FileState_Normal = 0,
    FileState_Upload = 1,
    FileState_Download = 2,
};
Q_ENUM_NS(FileState)

enum SortType {
    Sort_Name = 0,
    Sort_Size = 1,
    Sort_CreateTime = 2,
    Sort_UpdateTime = 3,
};
Q_ENUM_NS(SortType)

enum TessaryPage {
    // Each page is a bit of its own, so one integer can hold a set: recent, my-cloud and starred
    // together are 1 | 2 | 4 = 7.
    Page_Recent = 1,
    Page_MyCloud = 2,
    Page_Starred = 4,
    Page_Download = 8,
    Page_Upload = 16,
    Page_Trash = 32,
    Page_Search = 64,
    Page_Selected = 128,
    Page_SelectPath = 256,
    Page_Other = 512,
    Page_Offline = 1024,
};
Q_ENUM_NS(TessaryPage)

enum SectionType {
    SectionType_Today = 0,
    SectionType_This_Month = 1,
    SectionType_Earlier = 2,
};
Q_ENUM_NS(SectionType)

enum DetailedState {
    // From 1 to 6 the values form pairs, the running step and then its failure: 1 and 2 for
    // upload, 3 and 4 for creation, 5 and 6 for update.
    DetailedState_Normal = 0,
    DetailedState_Uploading = 1,
    DetailedState_Upload_Fail = 2,
    DetailedState_Creating = 3,
    DetailedState_Creat_Fail = 4,
    DetailedState_Updating = 5,
    DetailedState_Update_Fail = 6,
    DetailedState_Duplicate = 7,
};
Q_ENUM_NS(DetailedState)

enum OperataionErrorCode {
    ErrorCode_NoError = 0,
    ErrorCode_Unknown = 1,
    ErrorCode_OutOfLevel = 2,
    ErrorCode_PathIsEmpty = 3,
    ErrorCode_NameIsEmpty = 4,
    ErrorCode_FileNotExist = 5,
    ErrorCode_NotEnoughSpace = 6,
    ErrorCode_ServerError = 7,
};
Q_ENUM_NS(OperataionErrorCode)

} // namespace TessaryDefine
