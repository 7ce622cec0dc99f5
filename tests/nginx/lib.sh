# shellcheck shell=bash
# The shell suites' kit moved to tests/lib/; the suites that still source this file get it
# from there.
source "$(dirname "${BASH_SOURCE[0]}")/../lib/suite.sh"
