#!/bin/sh
# Takes the hosts' messages (each Tr("...") and N_("...") in src/hosts, src/files and
# src/messages) into the template
# po/kalku3.pot and merges them into each po/LANG.po, for a translator to fill in:
#   tools/update_po.sh            (from the source tree's top)
# With --check it changes nothing and fails when a message has no translation, a translation
# drops a placeholder, or a translation lost its message (msgcmp against a fresh template).
# SPDX-License-Identifier: GPL-3.0-or-later
set -eu
cd "$(dirname "$0")/.."
extract() {
  find src/hosts src/files src/messages -name '*.cpp' -o -name '*.h' | LC_ALL=C sort |
    xgettext --language=C++ --from-code=UTF-8 --keyword=Tr --keyword=N_ --no-wrap --sort-by-file \
      --package-name=kalku3 --msgid-bugs-address=kalku3@users.noreply.github.com --files-from=- -o "$1"
}
if [ "${1-}" = --check ]; then
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  extract "$tmp/kalku3.pot"
  status=0
  for po in po/*.po; do
    msgfmt --check -o /dev/null "$po" || status=1
    # Every message of the code has a translation that is not fuzzy...
    msgcmp "$po" "$tmp/kalku3.pot" || status=1
    # ...which keeps every {1}, {2}... placeholder of its message...
    # shellcheck disable=SC2016
    msgexec -i "$po" sh -c '[ -z "$MSGEXEC_MSGID" ] ||
      [ "$(printf %s "$MSGEXEC_MSGID" | grep -o "{[0-9]}" | sort -u | tr -d "\n")" = "$(grep -o "{[0-9]}" | sort -u | tr -d "\n")" ] ||
      { echo "placeholders differ: $MSGEXEC_MSGID" >&2; exit 1; }' || status=1
    # ...and no translation is left of a message the code no longer has.
    if msgattrib --only-obsolete "$po" | grep -q '^#~ msgid'; then
      echo "$po: obsolete translations left (run tools/update_po.sh)" >&2
      status=1
    fi
    extra=$(msgcomm --less-than=2 --no-wrap "$po" "$tmp/kalku3.pot" | grep -c '^msgid ' || true)
    if [ "$extra" -gt 1 ]; then
      echo "$po: translations of messages the code no longer has (run tools/update_po.sh)" >&2
      status=1
    fi
  done
  exit $status
fi
extract po/kalku3.pot
for po in po/*.po; do
  msgmerge --quiet --update --backup=none --no-wrap --sort-by-file "$po" po/kalku3.pot
  msgattrib --no-obsolete --no-wrap -o "$po" "$po"
done
