#pragma once

#include <QByteArray>

#include <functional>

// Where an account's server requests go: the connection to the server, or
// a local server standing in for it. The reply may be given from any
// thread, at any time, even before request() returns; the account makes
// sure its caller sees it later and only once.
class RequestTransport
{
public:
    using Reply = std::function<void(int code, const QByteArray& data)>;

    virtual ~RequestTransport() = default;
    virtual void request(int command, const QByteArray& data, Reply reply) = 0;
};
