# The window's default face (DejaVu Sans: Latin and Cyrillic) goes into the
# executable, so text reads where Segoe UI is missing. The assembler pulls the
# file in at build time; the font itself never enters the repository.
set(KRONVEL_DEFAULT_FONT "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf" CACHE FILEPATH
    "Cyrillic-capable face embedded as the window's default font")
if(NOT EXISTS "${KRONVEL_DEFAULT_FONT}")
  message(FATAL_ERROR "Default font ${KRONVEL_DEFAULT_FONT} missing: install fonts-dejavu-core")
endif()
enable_language(ASM)
set(_font_asm "${CMAKE_BINARY_DIR}/generated/ui/default_font.S")
file(WRITE "${_font_asm}.in" [=[
    .section .rdata,"dr"
    .balign 16
    .globl kronvel_default_font
kronvel_default_font:
    .incbin "@KRONVEL_DEFAULT_FONT@"
    .globl kronvel_default_font_end
kronvel_default_font_end:
]=])
configure_file("${_font_asm}.in" "${_font_asm}" @ONLY)
set_source_files_properties("${_font_asm}" PROPERTIES OBJECT_DEPENDS "${KRONVEL_DEFAULT_FONT}")
target_sources(kronvel_lib PRIVATE "${_font_asm}")
