# The teacher's page (index.html, tanar.css, tanar.js) made into OUT_DIR: its ES modules,
# with those of the game's page it takes, joined into one classic tanar.js, so that the page
# also opens from a folder (file://). The site puts it in tanar/, the Linux package beside
# the teachers' docs.
# SPDX-License-Identifier: GPL-3.0-or-later

set(KALKU3_TEACHER_DIR ${CMAKE_CURRENT_LIST_DIR})

function(kalku3_teacher_page target out_dir)
  set(dir ${KALKU3_TEACHER_DIR})
  file(GLOB modules CONFIGURE_DEPENDS ${dir}/*.js ${dir}/../page/*.js)
  add_custom_command(
    OUTPUT ${out_dir}/index.html ${out_dir}/tanar.css ${out_dir}/tanar.js
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${dir}/index.html ${dir}/tanar.css ${out_dir}/
    COMMAND python3 ${CMAKE_SOURCE_DIR}/tools/bundle_page.py ${dir}/main.js ${out_dir}/tanar.js
    DEPENDS ${dir}/index.html ${dir}/tanar.css ${modules} ${CMAKE_SOURCE_DIR}/tools/bundle_page.py
    COMMENT "The teacher's page")
  add_custom_target(${target} ALL DEPENDS ${out_dir}/index.html ${out_dir}/tanar.css ${out_dir}/tanar.js)
endfunction()
