/*
 * Fills a protobuf file description from a local record; key and checksum go in with explicit
 * lengths, so zero bytes inside them survive.
 */
#include "tessaryproto.h"

#include "drive.pb.h"
#include "filedata.h"

namespace TessaryProto {

void fillFileInfo(parlo::FileInfo* info, const FileData& record)
{
    info->set_file_id(record.fileId().toStdString());
    const QByteArray key = record.aesKey();
    info->set_aes_key(key.constData(), size_t(key.size()));
    info->set_size(record.size());
    const QByteArray md5 = record.fileMd5();
    info->set_md5(md5.constData(), size_t(md5.size()));
}

} // namespace TessaryProto
