# Copies the fonts fetched by scripts/setup into data/assets/fonts of the build.
set(DUNMORA_FONT_CACHE ${CMAKE_SOURCE_DIR}/.cache/fonts)
set(DUNMORA_FONT_NAMES IBMPlexSansArabic-Regular IBMPlexSansArabic-Medium IBMPlexSansArabic-Bold
    Alexandria-Regular Alexandria-Medium Alexandria-Bold)
set(_font_outputs "")
foreach(f ${DUNMORA_FONT_NAMES})
  set(out ${DUNMORA_DATA}/assets/fonts/${f}.ttf)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${DUNMORA_DATA}/assets/fonts
    COMMAND ${CMAKE_COMMAND} -E copy ${DUNMORA_FONT_CACHE}/${f}.ttf ${out}
    DEPENDS ${DUNMORA_FONT_CACHE}/${f}.ttf
    COMMENT "Font ${f}")
  list(APPEND _font_outputs ${out})
endforeach()
# The colour emoji font the theme falls back to: Debian's fonts-noto-color-emoji (installed by
# scripts/setup), shipped with the other fonts so that every till draws emoji the same way.
# A host file: the cross build looks for it outside its Windows prefix too.
find_file(DUNMORA_EMOJI_FONT NotoColorEmoji.ttf PATHS /usr/share/fonts/truetype/noto NO_DEFAULT_PATH
          NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(_emoji ${DUNMORA_DATA}/assets/fonts/NotoColorEmoji.ttf)
add_custom_command(OUTPUT ${_emoji}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${DUNMORA_DATA}/assets/fonts
  COMMAND ${CMAKE_COMMAND} -E copy ${DUNMORA_EMOJI_FONT} ${_emoji}
  DEPENDS ${DUNMORA_EMOJI_FONT}
  COMMENT "Font NotoColorEmoji")
list(APPEND _font_outputs ${_emoji})
add_custom_target(dunmora_fonts ALL DEPENDS ${_font_outputs})
