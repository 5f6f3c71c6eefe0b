# Takes the PNG image of each size out of an .ico file: OUTPUT/<size>/quorlin.png.
# cmake -DICOTOOL=... -DICON=file.ico -DOUTPUT=dir "-DSIZES=16;32" -P extract_icons.cmake
# icotool's size filter trips over this icon's directory entry for the 256 px PNG, so every
# image is taken out at once and the sizes are picked by icotool's file names (name_N_WxHxD).
set(all ${OUTPUT}/all)
file(REMOVE_RECURSE ${all})
file(MAKE_DIRECTORY ${all})
execute_process(COMMAND ${ICOTOOL} --extract --output=${all} ${ICON} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "icotool could not read ${ICON}")
endif()
foreach(size ${SIZES})
    file(GLOB found ${all}/*_${size}x${size}x32.png)
    list(LENGTH found count)
    if(NOT count EQUAL 1)
        message(FATAL_ERROR "${ICON} has no single 32-bit ${size}x${size} image")
    endif()
    file(MAKE_DIRECTORY ${OUTPUT}/${size})
    file(COPY_FILE ${found} ${OUTPUT}/${size}/quorlin.png)
endforeach()
