#pragma once

// Member names of a command line on standard input and of a reply line on
// standard error.
namespace command_code {
extern const char* const COMMAND_KEY;
extern const char* const COMMAND_DATA;
extern const char* const DATA_ACCOUNT_ID;
extern const char* const DATA_TITLE;
extern const char* const DATA_SUB_TITLE;
extern const char* const DATA_INFO;
} // namespace command_code
