# Makes a manual page from its template: cmake -DIN=... -DOUT=... -DFORMATS=...
# -DPROJECT_VERSION=... -P configure_page.cmake. FORMATS is what formats_text
# wrote: the sentences on the image formats, from their table.
include(${FORMATS})
configure_file(${IN} ${OUT} @ONLY)
