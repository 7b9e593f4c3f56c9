#!/usr/bin/env bash
# The command lines of both programs, run as a user runs them:
#   command_line_test.sh QUORVANE QUORVANE_BATCH VERSION
# --version and --help answer on standard output with status 0, even without a display;
# an unknown option or argument prints the usage on standard error with status 2.
set -uo pipefail
gui="$1" batch="$2" version="$3"
work="$(mktemp -d -t quorvane-cmdline-XXXXXX)"
trap 'rm -rf "$work"' EXIT
failures=0

# expect NAME STATUS STDOUT-PATTERN STDERR-PATTERN -- COMMAND...
# The patterns are extended regular expressions matched against the whole output.
expect() {
  local name="$1" status="$2" out_re="$3" err_re="$4"
  shift 5
  "$@" >"$work/out" 2>"$work/err" </dev/null
  local rc=$?
  local out err
  out="$(cat "$work/out")" err="$(cat "$work/err")"
  if [ "$rc" -ne "$status" ] || ! [[ "$out" =~ $out_re ]] || ! [[ "$err" =~ $err_re ]]; then
    echo "FAIL $name: status $rc (expected $status)"
    echo "  stdout: $out"
    echo "  stderr: $err"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

# No display of any kind, and no platform chosen for the toolkit.
nodisplay=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$work" XDG_RUNTIME_DIR="$work")
v="${version//./\\.}"

expect "quorvane --version" 0 "^quorvane $v\$" "^\$" -- "${nodisplay[@]}" "$gui" --version
expect "quorvane --help" 0 "^usage: quorvane .*--version.*Quorvane\.INI.*QUORVANE_INI.*Internal files" "^\$" -- \
  "${nodisplay[@]}" "$gui" --help
# The toolkit takes its own options; whatever is left is refused before any window opens.
expect "quorvane --bogus" 2 "^\$" "^Unknown option --bogus"$'\n'"usage: quorvane " -- \
  env QT_QPA_PLATFORM=offscreen HOME="$work" XDG_RUNTIME_DIR="$work" "$gui" --bogus
expect "quorvane -platform offscreen extra.xls" 2 "^\$" "^Unexpected argument extra\.xls"$'\n'"usage: quorvane " -- \
  env -u QT_QPA_PLATFORM HOME="$work" XDG_RUNTIME_DIR="$work" "$gui" -platform offscreen extra.xls

expect "quorvane-batch --version" 0 "^quorvane-batch $v\$" "^\$" -- "${nodisplay[@]}" "$batch" --version
expect "quorvane-batch --help" 0 "^usage: quorvane-batch .*"$'\n'"  info"$'\n' "^\$" -- \
  "${nodisplay[@]}" "$batch" --help
expect "quorvane-batch --bogus" 2 "^\$" "^Unknown option --bogus"$'\n'"usage: quorvane-batch " -- \
  "${nodisplay[@]}" "$batch" --bogus
expect "quorvane-batch frobnicate" 2 "^\$" "^Unknown command frobnicate"$'\n'"usage: quorvane-batch " -- \
  "${nodisplay[@]}" "$batch" frobnicate
expect "quorvane-batch (no command)" 2 "^\$" "^usage: quorvane-batch " -- "${nodisplay[@]}" "$batch"

# Nothing above may have written a settings file or an internal folder.
if [ -e "$work/.config/Quorvane.INI" ] || [ -e "$work/.local/share/Quorvane" ]; then
  echo "FAIL: a command line that only asked for help or the version wrote files"
  failures=$((failures + 1))
fi
[ "$failures" -eq 0 ]
