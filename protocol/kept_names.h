// The names a launcher keeps for itself, which no game file may take: the working files
// beside each kept file (cache/working_files.h tells what each promises) and the signed
// content's files on the server and in the data folder.
#pragma once

namespace protocol {

constexpr const char* kSideSuffix = ".entity";
constexpr const char* kPartSuffix = ".part";
constexpr const char* kPartSideSuffix = ".part.entity";
constexpr const char* kLockSuffix = ".lock";
// Bytes that the longest working file adds to a name.
constexpr unsigned kLongestSuffix = 12;

// The two token answers in the server's folder: the games directory and the version answer.
constexpr const char* kDirectoryName = "directory.php";
constexpr const char* kVersionAnswerName = "versioncheck.php";
// The signed manifest's name in the server's folder.
constexpr const char* kManifestName = "signed.manifest";
// The launcher's records of the serial and the certificate it accepted.
constexpr const char* kSerialRecordName = "signed.serial";
constexpr const char* kCertificateRecordName = "signed.certificate";

}  // namespace protocol
