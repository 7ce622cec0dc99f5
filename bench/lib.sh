# shellcheck shell=bash
# Shared by the benchmark scripts. Source it, then:
#   bench_install TOOL... -- PACKAGE...   installs the packages with apt-get when any tool is
#                                         missing (a path, or a command on PATH) or any
#                                         package is not installed (libraries have no tool)
bench_install() {
  local missing=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    command -v "$1" >/dev/null 2>&1 || missing+=("$1")
    shift
  done
  shift
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  local sudo_cmd=""
  [ "$(id -u)" = 0 ] || sudo_cmd=sudo
  $sudo_cmd apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -q --no-install-recommends "$@"
}

#   bench_section FILE                    puts FILE, a section that begins with its "## " heading,
#                                         into bench/results.md in place of the section of that
#                                         heading, or at the end; run.sh keeps such sections
bench_section() {
  local file=$1 results heading
  results=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/results.md
  heading=$(head -n 1 "$file")
  touch "$results"
  awk -v heading="$heading" -v section="$file" '
    function put() { while ((getline line < section) > 0) print line; put_done = 1 }
    $0 == heading { skip = 1; if (!put_done) put(); next }
    skip && /^## / { skip = 0; print "" }
    !skip { print }
    END { if (!put_done) { print ""; put() } }' "$results" >"$results.new"
  mv "$results.new" "$results"
}
