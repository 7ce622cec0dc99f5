#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "cache/validate_file.h"
#include "core/console.h"
#include "core/console_causes.h"
#include "launcher/data_folder.h"
#include "launcher/games_directory.h"
#include "launcher/launch_game.h"
#include "launcher/menu_answer.h"
#include "launcher/publisher_key.h"
#include "launcher/signed_content.h"
#include "launcher/verify_files.h"
#include "launcher/version_check.h"
#include "net/winsocknet.h"
#include "platform/os.h"

namespace {

constexpr const char* kMakerAddress = "https://zelmora.example/";

// The two ways out that count as success: only they shut WinSock down.
int orderlyExit() {
  net::winsocknet::destroy();
  return 0;
}

void printMenu(const GamesDirectory& games) {
  consolePrint("\n- - - - Available games - - - -\n");
  for (const auto& [number, entry] : games.entries) {
    consolePrint("[%u] %s\n", static_cast<unsigned>(number), ConsoleText(entry.name).chars());
  }
  consolePrint(
      "- - - - Available games - - - -\n"
      "\nPlease type a NUMBER followed by ENTER, or just ENTER to exit:");
}

int run(bool verify) {
  std::fprintf(stderr, "zelmora launcher version %u\nZelmora Games, 2026\n%s\n\n", LAUNCHER_VERSION,
               kMakerAddress);

  if (!net::winsocknet::create()) {
    consoleProblem(Cause::NoNetwork);
    return -1;
  }

  // With a publisher key built in, nothing is installed or started that its holder did not
  // sign; without one, nothing here changes a byte on the wire or the console.
  constexpr bool kSigned = LAUNCHER_PUBLISHER_KEY[0] != '\0';
  // Held against the signature once the manifest is in: a forged answer may stop the
  // launcher here, but never let it go on.
  std::string versionAnswer;
  std::fprintf(stderr, "[NETWORK] checking launcher version...\n");
  const VersionCheck version = checkLauncherVersion(kSigned ? &versionAnswer : nullptr);
  if (version == VersionCheck::Failed) return -1;
  if (version == VersionCheck::Outdated) {
    consoleProblem(Cause::Outdated);
    std::fprintf(stderr, "\nPlease download the latest version from %s!\n", kMakerAddress);
    return -1;
  }
  std::fprintf(stderr, "[NETWORK] launcher version %u OK...\n", LAUNCHER_VERSION);

  char dataFolder[kFolderPathSize];
  if (findDataFolder(dataFolder)[0] == '\0') {
    consoleProblem(Cause::NoDataFolder);
    return -1;
  }
  if (_chdir(dataFolder) != 0) {
    consoleProblem(Cause::DataFolderNotEntered);
    return -1;
  }
  char currentDirectory[kFolderPathSize] = {};
  _getcwd(currentDirectory, kFolderPathSize);
  std::fprintf(stderr, "[LOCAL DIRECTORY] %s\n", currentDirectory);

  SignedContent signedContent;
  const trust::Manifest* manifest = kSigned ? &signedContent.manifest() : nullptr;
  GamesDirectory games;
  std::fprintf(stderr, "[NETWORK] checking for available games...\n");
  if (kSigned && (!signedContent.fetch(LAUNCHER_PUBLISHER_KEY, _time64(nullptr)) ||
                  !signedContent.coversVersionAnswer(versionAnswer))) {
    return -1;
  }
  const std::string expiredOn = signedContent.expired() ? signedContent.validUntilText() : "";
  const char* expired = expiredOn.empty() ? nullptr : expiredOn.c_str();
  if (!games.fetch(kSigned ? &signedContent : nullptr)) return -1;
  if (games.entries.empty()) {
    std::fprintf(stderr, "NO GAMES FOUND at this time, please check back later...\n");
    return orderlyExit();
  }
  if (verify && kSigned) {
    verifyFiles(games, *manifest, expired);
  } else if (verify) {
    consolePrint("[VERIFY] --verify needs a launcher built with a publisher key\n");
  }

  for (;;) {
    printMenu(games);

    MenuAnswer answer;
    // Without further input the menu could only repeat itself, so the end of input leaves.
    if (!readMenuAnswer(stdin, answer) || answer.kind() == MenuAnswer::Leave) {
      consolePrint("\nExiting...\n");
      return orderlyExit();
    }

    auto found = answer.kind() == MenuAnswer::Number ? games.entries.find(answer.number())
                                                     : games.entries.end();
    if (found == games.entries.end()) {
      consolePrint("\n[ERROR] Invalid selection, please try again...\n");
      continue;
    }
    const GameEntry& game = found->second;
    if (!validateFile(game.data, manifest, expired)) {
      consolePrint("[ERROR] failed to validate data file!\n");
      return -1;
    }
    if (!validateFile(game.exe, manifest, expired)) {
      consolePrint("[ERROR] failed to validate exe file!\n");
      return -1;
    }
    if (!launchGame(game.exe)) {
      consolePrint("[ERROR] failed to launch!\n");
      return -1;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The one option; every other argument is ignored, as before there were options.
  bool verify = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--verify") == 0) verify = true;
  }
  // Only the heap throws here; a player must still learn why the launcher stopped.
  try {
    return run(verify);
  } catch (const std::bad_alloc&) {
    consolePrint("[ERROR] out of memory!\n");
  } catch (...) {
    consolePrint("[ERROR] unexpected failure!\n");
  }
  return -1;
}
