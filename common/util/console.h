// Console input and dump helpers for the daemons' serial console.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Reads console characters up to a line feed or size - 1 characters, echoing each,
// and always terminates the text (the line feed is not kept). Returns the count read.
int GetInput(char* buffer, int size);
int GetInputFrom(FILE* in, FILE* echo, char* buffer, int size);

void CrLf();  // "\n\r"

constexpr int kShowBufferMax = 1024;
// Hex and character dump, 16 bytes a line, of 0..1024 bytes; wait = 1 asks for a key.
void ShowBuffer(const void* address, int length, int wait);
void ShowBufferTo(FILE* out, const void* address, int length);

// mode 1: the compressed standard form; else eight "%02X%02X" groups joined by ':'.
// Returns 1.
int DisplayIPv6(const uint8_t* address, int mode);
// The same text into the caller's buffer (at least 40 bytes).
void FormatIPv6(char* text, size_t size, const uint8_t* address, int mode);

// Physical memory in bytes (pages x page size).
uint64_t AvailableMemory();
