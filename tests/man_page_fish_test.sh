#!/usr/bin/env bash
# fish makes completions from the manual pages of commands it finds no
# completion for (kbrotate under /usr/local, where XDG_DATA_DIRS lacks
# /usr/local/share). What it makes of kbrotate.1 must be the options as they
# are, each with its one-line description, not pieces of the text around.
# Usage: man_page_fish_test.sh MANUAL_PAGE
# Exit status 77, with the reason: fish or its generator is missing.
set -euo pipefail
page=$1
command -v fish >/dev/null || { echo "skipped: fish is not installed (Debian package fish)"; exit 77; }
generator=$(fish -c "echo \$__fish_data_dir")/tools/create_manpage_completions.py
[[ -f $generator ]] || { echo "skipped: fish has no $generator"; exit 77; }
command -v python3 >/dev/null || { echo "skipped: python3, which runs $generator, is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$generator" -d "$work" "$page" >/dev/null 2>&1 || { echo "$generator failed on $page"; exit 1; }
diff -u --label "what fish should make of $page" --label "what it makes" - <(grep '^complete' "$work/kbrotate.fish") <<'WANT'
complete -c kbrotate -s c -l c -d 'The configuration file to rewrite'
complete -c kbrotate -s l -l l -d 'The layout list, one layout per line'
complete -c kbrotate -s h -o help -l help -d 'Print the usage to standard error and exit'
WANT
echo "fish makes the options -c, --c, -l, --l, -h, -help and --help of $page, each with its description"
