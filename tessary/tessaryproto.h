#pragma once

#include <QByteArray>

#include <climits>
#include <cstddef>

class FileData;

namespace parlo {
class FileInfo;
}

// Small helpers shared by everything in the drive that writes its messages.
namespace TessaryProto {

// Fails for a message too large for one byte array instead of truncating it.
template<typename Message>
bool serialize(const Message& message, QByteArray* bytes)
{
    const size_t size = message.ByteSizeLong();
    if (size > size_t(INT_MAX))
        return false;
    bytes->resize(qsizetype(size));
    return message.SerializeToArray(bytes->data(), int(size));
}

// The server's description of one file record: id, key, size and checksum.
void fillFileInfo(parlo::FileInfo* info, const FileData& record);

} // namespace TessaryProto
