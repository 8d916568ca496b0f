// Failure reporting used by every module: one console block and one Error record.
#pragma once

// Prints "ERROR - <operation> Failed! <detail>, <function>" and the system error text
// for errorNumber (none when it is -1), and queues the same on the Error queue.
// Absent texts print as a single space. Returns -1 so callers can `return HandleError(...)`.
int HandleError(int errorNumber, const char* operation, const char* detail, const char* function);
// The console part only, for failures of the logging path itself.
int HandleErrorNoLog(int errorNumber, const char* operation, const char* detail,
                     const char* function);
// Reports that a failed condition is back to normal. Returns 0 when the record was
// queued, -1 when it was too long or could not be queued.
int HandleErrorRestored(int errorNumber, const char* operation, const char* detail,
                        const char* function);

// The record longer than this (after the formatting) is not queued at all.
constexpr int kErrorRecordLimit = 321;
