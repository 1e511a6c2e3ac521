# Builds the icons fetched by scripts/setup (the Tabler set's outline glyphs) into the
# application library as resources under :/icons, with the set's licence beside them, and ships
# the licence in data/assets/icons too. The names are those of kIconFiles in
# app/ui/widgets/icons.cpp; a test reads every icon of the enum from the resources.
set(DUNMORA_ICONS_VERSION 3.57.0)
set(DUNMORA_ICON_CACHE ${CMAKE_SOURCE_DIR}/.cache/icons/tabler-${DUNMORA_ICONS_VERSION})
set(DUNMORA_ICON_NAMES
  adjustments adjustments-horizontal affiliate alert-circle alert-triangle arrow-back-up arrow-left
  arrow-right arrows-exchange arrows-sort arrows-split ban barcode bell bolt building building-bank
  building-community building-plus building-store building-warehouse calendar calendar-event car cash
  cash-register category chart-bar chart-line check checks chevron-down chevron-left chevron-right chevron-up
  circle circle-check circle-stop clipboard-check clock clock-share cloud-check cloud-off cloud-upload copy
  credit-card database database-export device-desktop device-desktop-check device-mobile devices dots
  dots-vertical download eye eye-off file file-dollar file-invoice file-plus file-type-pdf file-upload
  filter-off flag hanger helmet history home hourglass id inbox info-circle layout-collage layout-dashboard
  layout-grid list list-check lock logout mail medical-cross menu-2 message-circle message-circle-plus
  microphone minus mood-kid mood-smile moon numbers package package-off packages palette paperclip pencil
  percentage phone photo photo-off photo-plus plane plus printer qrcode receipt refresh repeat ripple
  rosette-discount-check scan scissors search send server share shield shield-check shopping-bag
  shopping-cart sparkles speakerphone tag tool tools tools-kitchen-2 trash trending-up truck upload user
  user-off user-plus user-shield users video wallet wifi-off woman world x)
if(NOT EXISTS ${DUNMORA_ICON_CACHE}/LICENSE)
  message(FATAL_ERROR "The icons are missing from ${DUNMORA_ICON_CACHE}: run scripts/setup")
endif()
set(_icon_files ${DUNMORA_ICON_CACHE}/LICENSE)
foreach(name ${DUNMORA_ICON_NAMES})
  list(APPEND _icon_files ${DUNMORA_ICON_CACHE}/outline/${name}.svg)
endforeach()
qt_add_resources(app_core "icons" PREFIX "/icons" BASE ${DUNMORA_ICON_CACHE} FILES ${_icon_files})

set(_icon_licence ${DUNMORA_DATA}/assets/icons/LICENSE)
add_custom_command(OUTPUT ${_icon_licence}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${DUNMORA_DATA}/assets/icons
  COMMAND ${CMAKE_COMMAND} -E copy ${DUNMORA_ICON_CACHE}/LICENSE ${_icon_licence}
  DEPENDS ${DUNMORA_ICON_CACHE}/LICENSE
  COMMENT "Icon set licence")
add_custom_target(dunmora_icons ALL DEPENDS ${_icon_licence})
