#!/usr/bin/env bash
# Brings terminal/i18n/serialdesk_en.ts up to date with the sources: texts added to tr() or
# QCoreApplication::translate() since appear unfinished, for a translator (or an editor) to fill
# in; texts no longer in the sources are dropped. The build compiles the file with lrelease.
set -euo pipefail
cd "$(dirname "$0")/.."
lupdate=/usr/lib/qt6/bin/lupdate
[ -x "$lupdate" ] || lupdate=lupdate
"$lupdate" -silent -locations none -no-obsolete -source-language zh_CN -target-language en \
  app config port terminal -ts terminal/i18n/serialdesk_en.ts
