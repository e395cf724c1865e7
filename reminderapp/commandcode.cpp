/*
 * Defines the strings the header declares extern, so all users share one definition of each.
 */
#include "commandcode.h"

namespace command_code {
const char* const COMMAND_KEY = "key";
const char* const COMMAND_DATA = "data";
const char* const DATA_ACCOUNT_ID = "accountId";
const char* const DATA_TITLE = "title";
const char* const DATA_SUB_TITLE = "sub_title";
const char* const DATA_INFO = "info";
} // namespace command_code
