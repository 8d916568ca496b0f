/*
 * Reports a failure on the console and as one record on the Error queue through LogError. The
 * three public functions differ in what they print and whether they queue: HandleError does both,
 * HandleErrorNoLog only prints, and HandleErrorRestored prints "Normal" and queues. Each of them
 * replaces a null text with a single space before use.
 */
#include "common/log/handle_error.h"

#include <cstdio>
#include <cstring>

#include "common/log/log_queues.h"

namespace {

// The record's fixed words take 21 characters; 29 keeps the margin that the other
// processes reading these records have always been built for.
constexpr size_t kErrorRecordFrame = 29;

const char* OrSpace(const char* text) { return text != nullptr ? text : " "; }

bool Fits(const char* a, const char* b, const char* c, const char* d) {
  // The four texts together may take at most 291 characters. With 292, the sum plus 29 is 321,
  // which is not below the limit, so the record is not queued.
  return std::strlen(a) + std::strlen(b) + std::strlen(c) + std::strlen(d) + kErrorRecordFrame <
         static_cast<size_t>(kErrorRecordLimit);
}

void PrintFailure(int errorNumber, const char* operation, const char* detail,
                  const char* function) {
  std::printf("\n\r\aERROR - %s Failed!", operation);
  std::printf(" %s, %s\n\r", detail, function);
  if (errorNumber != -1) std::printf("        %s\n\r", std::strerror(errorNumber));
}

int QueueRecord(const char* operation, const char* detail, const char* function,
                const char* last) {
  if (!Fits(operation, detail, function, last)) return -1;
  char record[kErrorRecordLimit];
  std::snprintf(record, sizeof record, "ERROR - %s Failed! %s, %s, %s", operation, detail,
                function, last);
  // record is a char array, so the char* overload of LogError is chosen, and it cuts the text at
  // 120 characters.
  return LogError(record) == 0 ? 0 : -1;
}

}  // namespace

int HandleError(int errorNumber, const char* operation, const char* detail, const char* function) {
  operation = OrSpace(operation);
  detail = OrSpace(detail);
  function = OrSpace(function);
  PrintFailure(errorNumber, operation, detail, function);
  const char* last = errorNumber == -1 ? "No Error Number" : std::strerror(errorNumber);
  // The queueing result is ignored, and HandleError returns -1 either way.
  QueueRecord(operation, detail, function, last);
  return -1;
}

int HandleErrorNoLog(int errorNumber, const char* operation, const char* detail,
                     const char* function) {
  PrintFailure(errorNumber, OrSpace(operation), OrSpace(detail), OrSpace(function));
  return -1;
}

int HandleErrorRestored(int /*errorNumber*/, const char* operation, const char* detail,
                        const char* function) {
  operation = OrSpace(operation);
  detail = OrSpace(detail);
  function = OrSpace(function);
  std::printf("\n\r\aERROR - %s Normal", operation);
  std::printf(" %s, %s\n\r", detail, function);
  // The record still reads "Failed!", with "Normal" as its last part. Only the console line says
  // Normal.
  return QueueRecord(operation, detail, function, "Normal");
}
