#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtGlobal>

#include <limits>
#include <optional>

// One notification as the notification centre shows it and, once the user
// acts on it, hands it back to the delegate.
struct UserNotification
{
    enum class ActivationType {
        None = 0,
        ContentsClicked = 1,
        ActionButtonClicked = 2,
        Replied = 3,
        AdditionalActionClicked = 4,
    };
    // The alternate-action index of the action button itself, as opposed to
    // an entry of its menu.
    static constexpr qint64 ActionButtonIndex = std::numeric_limits<qint64>::max();

    // Given by the centre on delivery.
    quint64 identifier = 0;

    QString title;
    QString subtitle;
    bool hasReplyButton = false;
    // With a reply button, the action button is the one that opens the reply.
    bool hasActionButton = false;
    QString actionButtonTitle;
    // The button that closes the notification; none unless set.
    std::optional<QString> otherButtonTitle;
    QStringList alternateActionButtonTitles;
    bool alwaysShowAlternateActionMenu = false;
    bool ignoresDoNotDisturb = false;
    bool showsButtons = false;
    QImage contentImage;
    QVariantMap userInfo;

    // Filled on the copy handed to the delegate for a gesture.
    ActivationType activationType = ActivationType::None;
    QString response;
    qint64 alternateActionIndex = ActionButtonIndex;
};
