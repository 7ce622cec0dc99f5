/*
 * Reads and writes one unsigned 64-bit record file whose whole content is decimal digits and a
 * line end. Reading first classifies the name by its attributes, so only a plain file is opened.
 * It then parses at most 23 bytes with an overflow check, and leaves value untouched unless the
 * result is Held. Storing writes the text to name + ".part", flushes it and renames it over name;
 * on any failure it deletes the part file and leaves the old record as it was.
 */
#include "trust/accepted_serial.h"

#include <cstdio>

#include "core/string.h"
#include "platform/os.h"

namespace trust {

RecordState readAcceptedRecord(const char* name, std::uint64_t& value) {
  // Only "not found" errors for the file or its path count as Missing. Denied access or any other
  // error is Unreadable, so a record that cannot be read is never taken as nothing accepted.
  const DWORD attributes = GetFileAttributesA(name);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? RecordState::Missing
                                                                          : RecordState::Unreadable;
  }
  // A folder, a link or a device was never written by a launcher.
  if ((attributes &
       (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0) {
    return RecordState::Unreadable;
  }
  FILE* file = nullptr;
  if (fopen_s(&file, name, "rb") != 0 || file == nullptr) return RecordState::Unreadable;
  // Twenty digits and a line end at most; anything longer is not a record of ours.
  char text[24] = {};
  // A file longer than 23 bytes still fails below: passing would need 22 digits before the line
  // end, and any 22-digit number overflows 64 bits.
  const std::size_t length = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);

  std::uint64_t number = 0;
  std::size_t digits = 0;
  while (digits < length && text[digits] >= '0' && text[digits] <= '9') {
    const unsigned digit = static_cast<unsigned>(text[digits] - '0');
    // Stops before number * 10 + digit passes UINT64_MAX. Example: number 1844674407370955161 with
    // digit 5 gives (UINT64_MAX - 5) / 10 = 1844674407370955161, which is not greater, so the
    // result is exactly UINT64_MAX; with digit 6 the bound is 1844674407370955160, so the record
    // is refused.
    if (number > (UINT64_MAX - digit) / 10) return RecordState::Unreadable;
    number = number * 10 + digit;
    ++digits;
  }
  // "42\n" is Held; "42", "42\r\n", "\n" and "42\nx" are all Unreadable, since exactly one line
  // end must follow the digits and end the text.
  if (digits == 0 || digits + 1 != length || text[digits] != '\n') return RecordState::Unreadable;
  value = number;
  return RecordState::Held;
}

bool storeAcceptedRecord(const char* name, std::uint64_t value) {
  String part;
  part.format("%s.part", name);
  String text;
  text.format("%llu\n", static_cast<unsigned long long>(value));

  // CREATE_ALWAYS truncates any part file left by an earlier failed store. Share mode 0 keeps
  // others out of it while it is written.
  HANDLE file = CreateFileA(part.chars(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // The flush comes before the rename, so the name never points at text that has not reached the
  // disk.
  const bool done = WriteFile(file, text.chars(), text.length(), &written, nullptr) != FALSE &&
                    written == text.length() && FlushFileBuffers(file) != FALSE;
  // The handle is closed before anything else is judged, so the part file can always be deleted or
  // renamed afterwards.
  if (CloseHandle(file) == FALSE || !done ||
      MoveFileExA(part.chars(), name, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ==
          FALSE) {
    DeleteFileA(part.chars());
    return false;
  }
  return true;
}

}  // namespace trust
