#!/bin/sh
# Runs the distribution's validators on the desktop entry and the AppStream metadata.
# Exit 77 (skipped) when a validator is not installed: scripts/setup installs both.
set -u
desktop="$1"
metainfo="$2"
missing=""
command -v desktop-file-validate >/dev/null || missing="$missing desktop-file-validate (desktop-file-utils)"
command -v appstreamcli >/dev/null || missing="$missing appstreamcli (appstream)"
if [ -n "$missing" ]; then
    echo "skipped: missing$missing"
    exit 77
fi
status=0
echo "== desktop-file-validate $desktop"
desktop-file-validate "$desktop" || status=1
echo "== appstreamcli validate --no-net $metainfo"
appstreamcli validate --no-net --explain "$metainfo" || status=1
exit $status
