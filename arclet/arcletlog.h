#pragma once

#include <QLoggingCategory>

// Files an archive job could not pack, and why.
Q_DECLARE_LOGGING_CATEGORY(lcArclet)
