# brevane_embed(<target> <symbol> <file>): links <file>'s bytes into <target> as
#   extern const unsigned char <symbol>[]; extern const unsigned char <symbol>_end[];
# The bytes are pulled in with the assembler's .incbin, so large files cost no build time.
# ELF marks its stack as not executable with a note section; PE has no such note and calls its
# read-only data section .rdata.
function(brevane_embed target symbol file)
    get_filename_component(abs "${file}" ABSOLUTE)
    set(asm "${CMAKE_CURRENT_BINARY_DIR}/embed_${symbol}.S")
    if(WIN32)
        set(data_section ".section .rdata,\"dr\"")
        set(trailer "")
    else()
        set(data_section ".section .rodata")
        set(trailer "    .section .note.GNU-stack,\"\",@progbits\n")
    endif()
    file(WRITE "${asm}.in"
        "    ${data_section}\n"
        "    .global ${symbol}\n"
        "    .global ${symbol}_end\n"
        "    .balign 16\n"
        "${symbol}:\n"
        "    .incbin \"${abs}\"\n"
        "${symbol}_end:\n"
        "    .byte 0\n"
        "${trailer}")
    configure_file("${asm}.in" "${asm}" COPYONLY)
    set_source_files_properties("${asm}" PROPERTIES OBJECT_DEPENDS "${abs}")
    target_sources(${target} PRIVATE "${asm}")
endfunction()
