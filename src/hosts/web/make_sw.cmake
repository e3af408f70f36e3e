# Writes the service worker with a cache name made from the bytes of the site's files, so
# every build that changes a file has a cache of its own.
#   cmake -DSITE=<site folder> -DTEMPLATE=<sw.js.in> -DFILES=<a,b,c> -P make_sw.cmake
# SPDX-License-Identifier: GPL-3.0-or-later
string(REPLACE "," ";" FILES "${FILES}")
set(hashes "")
foreach(name IN LISTS FILES)
  if(EXISTS ${SITE}/${name})
    file(SHA256 ${SITE}/${name} hash)
    string(APPEND hashes "${name}:${hash}\n")
  endif()
endforeach()
string(SHA256 build_hash "${hashes}")
string(SUBSTRING ${build_hash} 0 16 KALKU3_BUILD_ID)
configure_file(${TEMPLATE} ${SITE}/sw.js @ONLY)
