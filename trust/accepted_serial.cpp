#include "trust/accepted_serial.h"

#include <cstdio>

#include "core/string.h"
#include "platform/os.h"

namespace trust {

std::uint64_t readAcceptedSerial() {
  FILE* file = nullptr;
  if (fopen_s(&file, kSerialRecordName, "rb") != 0 || file == nullptr) return 0;
  // Twenty digits and a line end at most; anything longer is not a record of ours.
  char text[24] = {};
  const std::size_t length = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);

  std::uint64_t serial = 0;
  std::size_t digits = 0;
  while (digits < length && text[digits] >= '0' && text[digits] <= '9') {
    const unsigned digit = static_cast<unsigned>(text[digits] - '0');
    if (serial > (UINT64_MAX - digit) / 10) return 0;
    serial = serial * 10 + digit;
    ++digits;
  }
  if (digits == 0 || digits + 1 != length || text[digits] != '\n') return 0;
  return serial;
}

bool storeAcceptedSerial(std::uint64_t serial) {
  String part;
  part.format("%s.part", kSerialRecordName);
  String text;
  text.format("%llu\n", static_cast<unsigned long long>(serial));

  // Shared with nobody: of two launchers storing at once, one stores and the other says so.
  HANDLE file = CreateFileA(part.chars(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool done = WriteFile(file, text.chars(), text.length(), &written, nullptr) != FALSE &&
                    written == text.length() && FlushFileBuffers(file) != FALSE;
  if (CloseHandle(file) == FALSE || !done ||
      MoveFileExA(part.chars(), kSerialRecordName,
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == FALSE) {
    DeleteFileA(part.chars());
    return false;
  }
  return true;
}

}  // namespace trust
