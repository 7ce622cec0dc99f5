// The file functions by handle that the cache relies on, held to what Windows does: the same
// tests run against the stand-ins and, in the Windows build, against the real ones.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/os.h"
#include "tests/support/files.h"
#include "tests/support/temp_folder.h"
#ifndef _WIN32
#include "tests/support/posix/file_traps.h"
#endif

namespace {

class FileHandle : public test_support::TempFolderTest {
 protected:
  static HANDLE open(const std::string& path, DWORD share, DWORD disposition, DWORD flags = 0) {
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL | flags, nullptr);
  }
};

TEST_F(FileHandle, ShareModeZeroKeepsEveryOtherOpenOut) {
  const std::string path = at("held.lock");
  HANDLE held = open(path, 0, OPEN_ALWAYS);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  for (const DWORD share : {DWORD{0}, DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE}}) {
    EXPECT_EQ(open(path, share, OPEN_ALWAYS), INVALID_HANDLE_VALUE) << share;
    EXPECT_EQ(GetLastError(), DWORD{ERROR_SHARING_VIOLATION}) << share;
  }
  ASSERT_TRUE(CloseHandle(held));
  HANDLE again = open(path, 0, OPEN_ALWAYS);
  EXPECT_NE(again, INVALID_HANDLE_VALUE);
  CloseHandle(again);
}

TEST_F(FileHandle, DeleteOnCloseRemovesThePathAndFreesItForTheNext) {
  const std::string path = at("gone.lock");
  HANDLE first = open(path, 0, OPEN_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(std::filesystem::exists(path));
  ASSERT_TRUE(CloseHandle(first));
  EXPECT_FALSE(std::filesystem::exists(path));
  // A file left over by a holder that died is taken over.
  write("gone.lock", "left over");
  HANDLE second = open(path, 0, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE);
  ASSERT_NE(second, INVALID_HANDLE_VALUE);
  CloseHandle(second);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(FileHandle, CreateNewRefusesAnythingThereAndWritesWhole) {
  const std::string path = at("new.part");
  HANDLE made = open(path, 0, CREATE_NEW);
  ASSERT_NE(made, INVALID_HANDLE_VALUE);
  const std::string bytes(100000, 'x');
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(made, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
  EXPECT_EQ(written, bytes.size());
  EXPECT_TRUE(FlushFileBuffers(made));
  EXPECT_TRUE(CloseHandle(made));
  EXPECT_EQ(std::filesystem::file_size(path), bytes.size());
  EXPECT_EQ(open(path, 0, CREATE_NEW), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_FILE_EXISTS});
  EXPECT_EQ(open(at("missing"), 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_FILE_NOT_FOUND});
}

TEST_F(FileHandle, AttributesAndDeletion) {
  write("plain", "x");
  makeFolder("folder");
  EXPECT_EQ(GetFileAttributesA(at("plain").c_str()) &
                (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE),
            0u);
  EXPECT_NE(GetFileAttributesA(at("folder").c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_EQ(GetFileAttributesA(at("missing").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(DeleteFileA(at("folder").c_str()));
  EXPECT_TRUE(std::filesystem::exists(at("folder")));
  EXPECT_TRUE(DeleteFileA(at("plain").c_str()));
  EXPECT_FALSE(std::filesystem::exists(at("plain")));
  EXPECT_FALSE(DeleteFileA(at("plain").c_str()));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_FILE_NOT_FOUND});
}

#ifndef _WIN32
// What Windows has no counterpart of in a folder is reported and refused, never followed or
// waited on; a link is removed itself.
TEST_F(FileHandle, LinksAndFifosAreNeverFollowedOrWaitedOn) {
  write("target", "kept");
  std::filesystem::create_symlink(at("target"), at("link"));
  EXPECT_NE(GetFileAttributesA(at("link").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
  EXPECT_EQ(open(at("link"), 0, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT), INVALID_HANDLE_VALUE);
  EXPECT_EQ(open(at("link"), 0, CREATE_NEW), INVALID_HANDLE_VALUE);
  EXPECT_TRUE(DeleteFileA(at("link").c_str()));
  EXPECT_EQ(std::filesystem::file_size(at("target")), 4u);

  ASSERT_TRUE(test_support::makeFifo(at("fifo")));
  EXPECT_NE(GetFileAttributesA(at("fifo").c_str()) & FILE_ATTRIBUTE_DEVICE, 0u);
  EXPECT_EQ(open(at("fifo"), 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_ACCESS_DENIED});
  EXPECT_TRUE(DeleteFileA(at("fifo").c_str()));
}
#endif

}  // namespace

namespace {

std::uint64_t lastWriteTicks(const std::string& path, std::uint64_t* size = nullptr) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  EXPECT_TRUE(GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) << path;
  if (size != nullptr) {
    *size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  }
  return (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
         data.ftLastWriteTime.dwLowDateTime;
}

// The time a repair relies on: in 100 ns ticks since 1601, fine enough to tell two writes apart.
TEST_F(FileHandle, AttributesWithSizeAndLastWriteTimeInTicks) {
  const std::string path = at("timed.pak");
  ASSERT_TRUE(test_support::writeFile(path, std::string(5000, 'x')));
  std::uint64_t size = 0;
  const std::uint64_t written = lastWriteTicks(path, &size);
  EXPECT_EQ(size, 5000u);
  // Seconds from 1601 to 1970, then the present within a day.
  const std::uint64_t now =
      (static_cast<std::uint64_t>(_time64(nullptr)) + 11644473600ull) * 10000000;
  EXPECT_LT(written > now ? written - now : now - written, 86400ull * 10000000);

#ifndef _WIN32
  // Wine sets a file's time through this call in whole seconds only; Windows and Linux keep
  // every tick.
  const auto base = std::filesystem::last_write_time(path);
  for (const int hundreds : {1, 7, 12345}) {
    std::filesystem::last_write_time(path, base + std::chrono::nanoseconds(100 * hundreds));
    EXPECT_EQ(lastWriteTicks(path) - written, static_cast<std::uint64_t>(hundreds));
  }
#endif

  WIN32_FILE_ATTRIBUTE_DATA data;
  EXPECT_FALSE(GetFileAttributesExA(at("absent").c_str(), GetFileExInfoStandard, &data));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_FILE_NOT_FOUND});
}

}  // namespace
