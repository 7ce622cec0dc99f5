#!/usr/bin/env bash
# POSIX and Windows system headers belong behind platform/os.h: only files under a folder
# named posix/ (and the publisher's own seam, publisher/system/) may include the former, and only platform/os.h and Windows-only test pieces
# (under a folder named windows/) the latter.
set -euo pipefail
cd "$(dirname "$0")/.."

posix='unistd|fcntl|poll|dirent|spawn|signal|netdb|pthread|sys/[a-z_]+|arpa/[a-z_]+|netinet/[a-z_]+|termios|pwd|grp|dlfcn|semaphore'
windows='windows|winsock2?|ws2tcpip|shlobj|shellapi|io|direct|process|bcrypt'
# In a git checkout, files not yet added count too (a test run comes before the commit); in an
# unpacked tree, every source file outside the build folders.
sources() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files --cached --others --exclude-standard '*.h' '*.cpp' '*.cc' '*.hpp'
  else
    find . -path ./build -prune -o -path './build-*' -prune -o -type f \
      \( -name '*.h' -o -name '*.cpp' -o -name '*.cc' -o -name '*.hpp' \) -print | sed 's|^\./||'
  fi
}

status=0
while IFS= read -r file; do
  [ -f "$file" ] || continue
  case "$file" in
    */posix/*|platform/os.h|publisher/system/*) ;;
    *) if grep -nE "^\s*#\s*include\s*<($posix)\.h>" "$file"; then
         echo "  ^ $file: POSIX header outside a posix/ folder" >&2; status=1
       fi ;;
  esac
  case "$file" in
    platform/os.h|*/windows/*) ;;
    *) if grep -nE "^\s*#\s*include\s*<($windows)\.h>" "$file"; then
         echo "  ^ $file: Windows header outside platform/os.h" >&2; status=1
       fi ;;
  esac
done < <(sources)
[ $status -eq 0 ] && echo "ok"
exit $status
